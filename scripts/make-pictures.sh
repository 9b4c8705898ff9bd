#!/usr/bin/env bash
# The player's guide's pictures (docs/images/*.png), taken from the real programs: each runs
# in a tmux window of 80x25 in a scratch game directory (scripts/make-game-dir.sh), keys are
# typed as a player types them, the screen is captured with its colours
# (capture-pane -p -e -N) and drawn with the VGA font by screen_picture. Run it again when a
# screen changes.
#
#   make-pictures.sh BIN_DIR [OUT_DIR]      (OUT_DIR: docs/images)
set -euo pipefail
bin=$(cd "${1:?usage: make-pictures.sh BIN_DIR [OUT_DIR]}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/docs/images}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/vorrindale-pictures-XXXXXX")
socket="vorrindale-pictures-$$"

run_tmux() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    run_tmux kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A window NAME running COMMAND in DIR, as the tests run programs: no status line, Esc at once.
start() {
    local name=$1 dir=$2 command=$3
    if ! run_tmux has-session 2>/dev/null; then
        run_tmux start-server \; set-option -g escape-time 0 \; set-option -g status off \; \
            set-option -g remain-on-exit on \; set-option -g default-terminal tmux-256color
    fi
    run_tmux new-session -d -s "$name" -x 80 -y 25 -c "$dir" -e COLORTERM=truecolor "$command"
}
keys() {
    local name=$1
    shift
    run_tmux send-keys -t "$name" "$@"
}
# Types TEXT a key at a time, as a player types: the PC's keyboard buffer holds 15 keys.
type_line() {
    local name=$1 text=$2
    for ((i = 0; i < ${#text}; i++)); do
        run_tmux send-keys -t "$name" -l -- "${text:i:1}"
        sleep 0.03
    done
    run_tmux send-keys -t "$name" Enter
}
# Waits up to 30 s until the window shows TEXT.
await() {
    local name=$1 text=$2
    for _ in $(seq 300); do
        if run_tmux capture-pane -p -t "$name" | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    echo "make-pictures: $name never showed \"$text\"" >&2
    run_tmux capture-pane -p -t "$name" >&2
    exit 1
}
capture() { run_tmux capture-pane -p -e -N -t "$1" >"$work/$1.txt"; }
picture() {
    local file=$1
    shift
    local captures=()
    for name in "$@"; do captures+=("$work/$name.txt"); done
    "$bin/screen_picture" "$out/$file" "${captures[@]}"
    echo "make-pictures: $out/$file"
}
station() { "$root/scripts/make-game-dir.sh" "$bin" "$work/$1" "${2:-1}" >/dev/null; }
# Types KEYS into window NAME, then waits for TEXT.
step() {
    local name=$1 text=$2
    shift 2
    keys "$name" "$@"
    await "$name" "$text"
}
# Stations one and two, linksetup started in both.
two_stations() {
    station "$1" 1
    station "$2" 2
    for name in "$1" "$2"; do
        start "$name" "$work/$name" ./linksetup
        await "$name" "  Link Setup  "
    done
}

# setup's main menu, then its keyboard configuration page.
station setup
start setup "$work/setup" ./setup
await setup "  Main Menu  "
capture setup
picture main-menu.png setup
step setup "Customize the keys" Down
step setup "  Configure Keyboard  " Enter
capture setup
picture keyboard.png setup

# An error box: "Dial" in linksetup with no number to dial.
station boxes
start boxes "$work/boxes" ./linksetup
await boxes "  Link Setup  "
step boxes "  Modem Game  " Down Enter
step boxes "Call your friend's number" Down Down Down Down Down Down
step boxes "There is no number to dial!" Enter
capture boxes
picture error-box.png boxes

# Two stations chatting over the null-modem cable on COM1.
two_stations host guest
for name in host guest; do
    step "$name" "  Serial Game  " Enter
    step "$name" "  Select COM Port  " Enter
    step "$name" "[ COM1]" Enter
done
step host "Start the game here" Down Down Down Down
step host "questrun: type a line" Enter
step guest "Join the game your friend hosts" Down Down Down Down Down
step guest "questrun: type a line" Enter
sleep 1  # the joining side's cable connects within 250 ms
type_line host "Well met, traveller!"
await guest "peer: Well met, traveller!"
type_line guest "Meet me at the north gate."
await host "peer: Meet me at the north gate."
capture host
capture guest
picture chat.png host guest
keys host /quit Enter
keys guest /quit Enter

# A modem call being set up: station one waits for the call, station two dials it.
two_stations answer call
step answer "  Modem Game  " Down Enter
step call "  Modem Game  " Down Enter
step answer "Wait for your friend's call" Down Down Down Down Down Down Down
step answer "Waiting for caller." Enter
step call "Enter the phone number" Down Down Down Down Down
step call "Call your friend's number" 555-0001 Down
step call "SERIAL DRIVER: CONNECTED" Enter
await answer "SERIAL DRIVER: CONNECTED"
capture call
capture answer
picture modem-call.png call answer
keys call /quit Enter
keys answer /quit Enter
