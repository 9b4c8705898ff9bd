#!/usr/bin/env bash
# The main job: setup in a game directory made from demo/ (scripts/make-game-dir.sh), with
# the programs beside the game's files. Every demo makes two game directories, station one
# and station two, which reach each other on this machine: by IPX, by the null-modem cable
# on COM1 and by the modems on COM2.
#
#   run-demo.sh BIN_DIR          setup in station one (needs a terminal); prints how to start station two
#   run-demo.sh BIN_DIR lan      two lanhop stations with a questrun each, side by side in tmux
#   run-demo.sh BIN_DIR serial   linksetup in both stations, set for the cable on COM1:
#                                "Serial game (null modem)", then "Host the game" / "Join the game"
#   run-demo.sh BIN_DIR modem    linksetup in both stations, each with the other's number:
#                                "Modem game", then "Wait for a call" in one and "Dial" in the other
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR [lan|serial|modem]}" && pwd)
mode=${2:-setup}
root=$(cd "$(dirname "$0")/.." && pwd)

case "$mode" in
    setup | lan | serial | modem) ;;
    *) echo "run-demo: unknown demo '$mode' (lan, serial or modem)" >&2; exit 2 ;;
esac

# A game directory made from demo/ (see make-game-dir.sh): station 1 or 2.
make_station() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vorrindale-demo-$1-XXXXXX")
    "$root/scripts/make-game-dir.sh" "$bin" "$dir" "$1" >/dev/null
    echo "$dir"
}

# config.ini's [serial] section, lines ending in CR LF as DOS writes them.
add_serial_section() {
    local dir=$1
    shift
    { printf '[serial]\r\n'; printf '%s\r\n' "$@"; } >>"$dir/config.ini"
}

if [ "$mode" = setup ] && [ -x "$bin/setup" ]; then
    first=$(make_station 1)
    second=$(make_station 2)
    echo "Game directory: $first"
    echo "For a network game on this machine, start a second station in another terminal:"
    echo "    (cd $second && ./setup)    and choose \"Network game\" in both."
    sleep 2
    cd "$first" && exec ./setup
fi

case "$mode" in
    serial | modem) program=linksetup station_command="./linksetup" ;;
    *) program=lanhop station_command="./lanhop questrun.exe" ;;
esac
if [ ! -x "$bin/$program" ]; then
    echo "run-demo: no $program to run yet in $bin" >&2
    exit 1
fi

first=$(make_station 1)
second=$(make_station 2)
case "$mode" in
    serial)
        for dir in "$first" "$second"; do
            add_serial_section "$dir" "comport = COM1" "baud = 57600" "ioaddr = 0x3F8" "irq = 4"
        done
        echo "Null-modem game: choose \"Serial game (null modem)\" in both stations, then"
        echo "\"Host the game\" in one and \"Join the game\" in the other."
        ;;
    modem)
        add_serial_section "$first" "comport = COM2" "baud = 57600" "ioaddr = 0x2F8" "irq = 3" "phonenum = 555-0002"
        add_serial_section "$second" "comport = COM2" "baud = 57600" "ioaddr = 0x2F8" "irq = 3" "phonenum = 555-0001"
        echo "Modem game: choose \"Modem game\" in both stations, then \"Wait for a call\""
        echo "in one and \"Dial\" in the other."
        ;;
esac
echo "Station one: $first"
echo "Station two: $second"
pane_command="$station_command; read -r -p 'Press Enter to close' _"

if [ -t 1 ] && command -v tmux >/dev/null 2>&1; then
    # A text screen needs 80x25 cells: side by side when the terminal is wide enough, one
    # above the other when it is tall enough, else two windows (Ctrl+B N switches).
    columns=$(tput cols 2>/dev/null || echo 80)
    lines=$(tput lines 2>/dev/null || echo 25)
    if [ "$mode" = lan ] || [ "$columns" -ge 161 ]; then
        split=(split-window -h)
    elif [ "$lines" -ge 51 ]; then
        split=(split-window -v)
    else
        split=(new-window)
        echo "The stations are in two tmux windows: Ctrl+B N switches between them."
    fi
    if [ "$mode" != lan ]; then sleep 3; fi
    if [ -n "${TMUX:-}" ]; then
        # Already in tmux: station two takes the other half of this window.
        tmux "${split[@]}" -c "$second" "$pane_command"
        cd "$first" && exec $station_command
    fi
    session="vorrindale-$$"
    tmux new-session -d -s "$session" -x "$columns" -y "$lines" -c "$first" "$pane_command"
    tmux "${split[@]}" -t "$session" -c "$second" "$pane_command"
    exec tmux attach -t "$session"
fi
echo "Station two: (cd $second && $station_command)"
cd "$first" && exec $station_command
