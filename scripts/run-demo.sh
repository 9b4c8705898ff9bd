#!/usr/bin/env bash
# The main job: setup in a scratch copy of demo/, with the programs beside the game's files
# (setup, lanhop, wirehop, questrun, setsound; the DOS names LANHOP.EXE and so on find them).
# A second game directory is made beside it, for a network game of two stations on this
# machine: start setup there too and choose "Network game" in both.
#
#   run-demo.sh BIN_DIR        setup in a game directory (needs a terminal)
#   run-demo.sh BIN_DIR lan    two lanhop stations with a questrun each, side by side in tmux
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR [lan]}" && pwd)
mode=${2:-setup}
root=$(cd "$(dirname "$0")/.." && pwd)

make_station() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vorrindale-demo-XXXXXX")
    cp -r "$root/demo/." "$dir/"
    for program in setup lanhop wirehop questrun setsound; do
        if [ -x "$bin/$program" ]; then ln -sf "$bin/$program" "$dir/$program"; fi
    done
    echo "$dir"
}

if [ "$mode" = setup ] && [ -x "$bin/setup" ]; then
    first=$(make_station)
    second=$(make_station)
    echo "Game directory: $first"
    echo "For a network game on this machine, start a second station in another terminal:"
    echo "    (cd $second && ./setup)    and choose \"Network game\" in both."
    sleep 2
    cd "$first" && exec ./setup
fi

if [ ! -x "$bin/lanhop" ]; then
    echo "run-demo: no program to run yet in $bin" >&2
    exit 1
fi

first=$(make_station)
second=$(make_station)
station_command="./lanhop questrun.exe; read -r -p 'Press Enter to close' _"
if [ -t 1 ] && command -v tmux >/dev/null 2>&1; then
    if [ -n "${TMUX:-}" ]; then
        # Already in tmux: the second station takes the right half of this window.
        tmux split-window -h -c "$second" "$station_command"
        cd "$first" && exec ./lanhop questrun.exe
    fi
    session="vorrindale-$$"
    tmux new-session -d -s "$session" -c "$first" "$station_command"
    tmux split-window -h -t "$session" -c "$second" "$station_command"
    exec tmux attach -t "$session"
fi
echo "Second station: (cd $second && ./lanhop questrun.exe)"
cd "$first" && exec ./lanhop questrun.exe
