#!/usr/bin/env bash
# The serial link's soak: two wirehop machines on this host, their COM2 joined by a TCP
# null-modem cable on loopback (57,600 bit/s), `directslave questrun.exe --echo` against
# `directmaster questrun.exe --flood FRAMES --size 72`, run after run, for each chip and
# pacing asked for. Optionally under load (two busy loops and a parallel sanitizer build of
# the project) and with the line's processes stopped and continued (SIGSTOP, 50-200 ms,
# SIGCONT) at random moments, as a loaded host deschedules them. Prints each run and a table
# of runs, frames lost and wall time. Not part of `make test`: it runs for minutes.
#
#   serial-soak.sh [--runs N] [--chips "8250 16550 16550A"] [--pace "on off"] [--frames N]
#                  [--stops] [--load] [--matrix [--side-by-side]] [--counters] [BIN_DIR]
#
# --matrix runs every chip and pacing twice: once under load, once with stops (the whole
# soak in one command). One after the other that takes about 90 minutes at 20 runs a row on a
# busy two-core machine (about 22 s a run, a paced 8250 about 34 s); --side-by-side
# runs the stops half beside the load half, so the stops rows run under the load too, in
# about half the time. Run it as `nice -n 5 scripts/serial-soak.sh --matrix --side-by-side`.
#
# BIN_DIR defaults to build/bin. Run it under nice on a shared machine. Exit 1 when a run
# lost frames or failed.
set -uo pipefail
# The whole script is one block, read before it runs: editing the file during a soak of an
# hour does not change or break the soak that is running.
{

root=$(cd "$(dirname "$0")/.." && pwd)
runs=20
chips="8250 16550 16550A"
paces="on off"
frames=300
stops=0
load=0
matrix=0
sideBySide=0
counters=off
bin="$root/build/bin"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --chips) chips=$2; shift 2 ;;
        --pace) paces=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --stops) stops=1; shift ;;
        --load) load=1; shift ;;
        --matrix) matrix=1; shift ;;
        --side-by-side) sideBySide=1; shift ;;
        --counters) counters=on; shift ;;
        -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
        -*) echo "serial-soak: unknown option $1" >&2; exit 2 ;;
        *) bin=$1; shift ;;
    esac
done
bin=$(cd "$bin" && pwd) || exit 2
for program in wirehop questrun; do
    [ -x "$bin/$program" ] || { echo "serial-soak: no $bin/$program; build first" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/serial-soak.XXXXXX")
helpers=()
cleanup() {
    for pid in "${helpers[@]}"; do kill -- "-$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A game directory whose COM2 is one end of the cable.
machine() { # DIR CHIP PACE LINE
    mkdir -p "$1"
    ln -sf "$bin/wirehop" "$1/wirehop"
    ln -sf "$bin/questrun" "$1/questrun"
    printf '[com2]\nuart = %s\npace = %s\ncounters = %s\nline = %s\n' "$2" "$3" "$counters" "$4" > "$1/machine.conf"
    printf '[serial]\ncomport = 2\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\n' > "$1/config.ini"
}

# Stops one of the two process groups at random moments for 50-200 ms each, until both end.
stopper() { # PGID PGID
    while kill -0 "$1" 2>/dev/null || kill -0 "$2" 2>/dev/null; do
        sleep "0.$(printf '%03d' $((100 + RANDOM % 400)))"
        local victim=$1
        [ $((RANDOM % 2)) = 0 ] && victim=$2
        kill -STOP -- "-$victim" 2>/dev/null || continue
        sleep "0.$(printf '%03d' $((50 + RANDOM % 151)))"
        kill -CONT -- "-$victim" 2>/dev/null
    done
}

# Two busy loops and a sanitizer build that keeps compiling (its own tree, no compiler
# cache), as on a developer's busy machine.
loadHelpers=()
start_load() {
    for _ in 1 2; do
        setsid bash -c 'while :; do :; done' & loadHelpers+=($!)
    done
    setsid bash -c "cd '$root' && while :; do CCACHE_DISABLE=1 nice make build BUILD='$scratch/build-asan' SANITIZE=ON >/dev/null 2>&1; rm -rf '$scratch/build-asan'; done" &
    loadHelpers+=($!)
    helpers+=("${loadHelpers[@]}")
}
stop_load() {
    for pid in "${loadHelpers[@]}"; do kill -- "-$pid" 2>/dev/null; done
    wait "${loadHelpers[@]}" 2>/dev/null
    loadHelpers=()
    rm -rf "$scratch/build-asan"
}

declare -A lostRuns lostFrames doneRuns wallTime
failed=0
keys=()

# One run of the flood; prints it and adds it to the row `key`.
one_run() { # KEY CHIP PACE RUN STOPS
    local key=$1 chip=$2 pace=$3 run=$4 withStops=$5
    local dir="$scratch/$chip-$pace-$run" port slave master stopperPid masterCode slaveCode summary lost received
    port=$(free_port)
    machine "$dir/slave" "$chip" "$pace" "listen $port"
    machine "$dir/master" "$chip" "$pace" "connect 127.0.0.1:$port"
    # The echo ends after 5 s without a frame: the flood is over (a stop lasts 200 ms at most).
    (cd "$dir/slave" && exec setsid ./wirehop directslave questrun.exe --echo --timeout 5 > out 2>&1) &
    slave=$!
    for _ in $(seq 100); do grep -q "DirectTalk Handle" "$dir/slave/out" 2>/dev/null && break; sleep 0.1; done
    (cd "$dir/master" && exec setsid ./wirehop directmaster questrun.exe --flood "$frames" --size 72 --timeout 5 > out 2>&1) &
    master=$!
    stopperPid=
    if [ "$withStops" = 1 ]; then stopper "$master" "$slave" & stopperPid=$!; fi
    wait "$master"; masterCode=$?
    wait "$slave"; slaveCode=$?
    [ -n "$stopperPid" ] && wait "$stopperPid" 2>/dev/null
    summary=$(grep -o "questrun: mode=flood.*" "$dir/master/out")
    lost=$(sed -n 's/.* lost=\([0-9]*\).*/\1/p' <<< "$summary")
    received=$(sed -n 's/.* received=\([0-9]*\).*/\1/p' <<< "$summary")
    [ -n "$lost" ] || lost=$frames
    echo "$key run $run: master exit $masterCode, slave exit $slaveCode, received=${received:-?} lost=$lost"
    if [ "$counters" = on ]; then grep -h "counters" "$dir/master/out" "$dir/slave/out" | sed 's/^/    /'; fi
    doneRuns[$key]=$((doneRuns[$key] + 1))
    if [ "$lost" != 0 ] || [ "$masterCode" != 0 ] || [ "$slaveCode" != 0 ]; then
        lostRuns[$key]=$((lostRuns[$key] + 1))
        lostFrames[$key]=$((lostFrames[$key] + lost))
        failed=1
        local saved="${TMPDIR:-/tmp}/serial-soak-failed-${key// /-}-$run"
        cp "$dir/master/out" "$saved-master.txt"
        cp "$dir/slave/out" "$saved-slave.txt"
    fi
    rm -rf "$dir"
}

# Every chip and pacing, `runs` times each, under one condition.
soak() { # CONDITION STOPS
    local condition=$1 withStops=$2 chip pace key run began
    for chip in $chips; do
        for pace in $paces; do
            key="$condition $chip pace=$pace"
            keys+=("$key")
            lostRuns[$key]=0; lostFrames[$key]=0; doneRuns[$key]=0
            began=$SECONDS
            for run in $(seq 1 "$runs"); do one_run "$key" "$chip" "$pace" "$run" "$withStops"; done
            wallTime[$key]=$((SECONDS - began))
        done
    done
}

if [ "$matrix" = 1 ] && [ "$sideBySide" = 1 ]; then
    # The stops half is a soak of its own, with its own table; its lines start with "stops".
    "$BASH" "$0" --stops --runs "$runs" --chips "$chips" --pace "$paces" --frames "$frames" \
        $([ "$counters" = on ] && echo --counters) "$bin" &
    stopsHalf=$!
    helpers+=("$stopsHalf")
    start_load
    soak load 0
    stop_load
    wait "$stopsHalf" || failed=1
elif [ "$matrix" = 1 ]; then
    start_load
    soak load 0
    stop_load
    soak stops 1
else
    condition=plain
    [ "$load" = 1 ] && condition=load
    [ "$stops" = 1 ] && condition=stops
    [ "$load" = 1 ] && [ "$stops" = 1 ] && condition=load+stops
    [ "$load" = 1 ] && start_load
    soak "$condition" "$stops"
fi

echo
echo "| condition | chip | pace | runs | runs that lost frames or failed | frames lost | wall time |"
echo "|---|---|---|---|---|---|---|"
for key in "${keys[@]}"; do
    read -r condition chip pace <<< "$key"
    echo "| $condition | $chip | ${pace#pace=} | ${doneRuns[$key]} | ${lostRuns[$key]} | ${lostFrames[$key]} | ${wallTime[$key]} s |"
done
exit $failed
}
