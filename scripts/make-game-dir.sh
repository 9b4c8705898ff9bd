#!/usr/bin/env bash
# A game directory as a player keeps it: the files of demo/ and the programs beside them
# (linked, so a new build is used at once; the DOS names SETUP.EXE, LANHOP.EXE and so on
# find them). Station 2 is a second game directory on the same machine: its machine.conf
# differs from demo/machine.conf in the two lines marked "station two" there (its cable
# on COM1 connects to station one's, its modem on COM2 rings at TCP port 2602).
#
#   make-game-dir.sh BIN_DIR DIR [1|2]
#
# An installed copy runs this same script through `vorrindale-game-dir DIR [1|2]`, which
# names the installed programs as BIN_DIR and the installed demo files in VORRINDALE_DEMO
# (the source tree's demo/ otherwise); VORRINDALE_COMMAND is the name its messages give.
set -euo pipefail
command=${VORRINDALE_COMMAND:-make-game-dir.sh BIN_DIR}
usage="usage: $command DIR [1|2]"
if [ $# -lt 2 ] || [ $# -gt 3 ]; then echo "$usage" >&2; exit 2; fi
bin=$(cd "$1" && pwd)
dir=$2
station=${3:-1}
demo=${VORRINDALE_DEMO:-$(cd "$(dirname "$0")/.." && pwd)/demo}

case "$station" in
    1 | 2) ;;
    *) echo "make-game-dir: the station is 1 or 2, not '$station'" >&2; exit 2 ;;
esac
if [ -e "$dir/config.ini" ]; then
    echo "make-game-dir: $dir already holds a game (config.ini); nothing changed" >&2
    exit 1
fi

mkdir -p "$dir"
cp -r "$demo/." "$dir/"
for program in setup linksetup lanhop wirehop questrun setsound; do
    if [ -x "$bin/$program" ]; then ln -sf "$bin/$program" "$dir/$program"; fi
done
if [ "$station" = 2 ]; then
    sed -i -e 's/^line = listen 2600$/line = connect 127.0.0.1:2600/' \
           -e 's/^listen = 2601$/listen = 2602/' "$dir/machine.conf"
    if ! grep -q '^line = connect 127.0.0.1:2600$' "$dir/machine.conf" ||
       ! grep -q '^listen = 2602$' "$dir/machine.conf"; then
        echo "make-game-dir: $demo/machine.conf no longer has the lines station two changes" >&2
        exit 1
    fi
fi
echo "make-game-dir: station $station in $dir"
