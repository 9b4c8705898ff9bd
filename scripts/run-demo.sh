#!/usr/bin/env bash
# The main job: a scratch copy of demo/ with the programs beside the game's files, and the
# most complete program started in it. Until setup exists that is a network game: two
# lanhop stations with a questrun each, side by side in tmux when we are in a terminal.
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

make_station() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vorrindale-demo-XXXXXX")
    cp -r "$root/demo/." "$dir/"
    for program in setup lanhop wirehop questrun; do
        [ -x "$bin/$program" ] && ln -sf "$bin/$program" "$dir/$program"
    done
    echo "$dir"
}

if [ -x "$bin/setup" ]; then
    station=$(make_station)
    echo "Game directory: $station"
    cd "$station" && exec ./setup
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
