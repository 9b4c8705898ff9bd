#!/usr/bin/env bash
# The serial link's soak: two wirehop machines on this host, their COM2 joined by a TCP
# null-modem cable on loopback (57,600 bit/s), `directslave questrun.exe --echo` against
# `directmaster questrun.exe --flood FRAMES --size 72`, run after run, for each chip and
# pacing asked for. Optionally under load (two busy loops and a parallel sanitizer build of
# the project) and with the line's processes stopped and continued (SIGSTOP, 50-200 ms,
# SIGCONT) at random moments, as a loaded host deschedules them. Prints each run and a table
# of runs and frames lost. Not part of `make test`: it runs for minutes.
#
#   serial-soak.sh [--runs N] [--chips "8250 16550 16550A"] [--pace "on off"] [--frames N]
#                  [--stops] [--load] [--counters] [BIN_DIR]
#
# BIN_DIR defaults to build/bin. Run it under nice on a shared machine. Exit 1 when a run
# lost frames or failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=20
chips="8250 16550 16550A"
paces="on off"
frames=300
stops=0
load=0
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
        --counters) counters=on; shift ;;
        -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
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

if [ "$load" = 1 ]; then
    for _ in 1 2; do
        setsid bash -c 'while :; do :; done' & helpers+=($!)
    done
    # A sanitizer build that keeps compiling: its own tree, no compiler cache.
    setsid bash -c "cd '$root' && while :; do CCACHE_DISABLE=1 nice make build BUILD='$scratch/build-asan' SANITIZE=ON >/dev/null 2>&1; rm -rf '$scratch/build-asan'; done" &
    helpers+=($!)
fi

declare -A lostRuns lostFrames doneRuns
failed=0
for chip in $chips; do
    for pace in $paces; do
        key="$chip pace=$pace"
        lostRuns[$key]=0; lostFrames[$key]=0; doneRuns[$key]=0
        for run in $(seq 1 "$runs"); do
            dir="$scratch/$chip-$pace-$run"
            port=$(free_port)
            machine "$dir/slave" "$chip" "$pace" "listen $port"
            machine "$dir/master" "$chip" "$pace" "connect 127.0.0.1:$port"
            (cd "$dir/slave" && exec setsid ./wirehop directslave questrun.exe --echo --timeout 20 > out 2>&1) &
            slave=$!
            for _ in $(seq 100); do grep -q "DirectTalk Handle" "$dir/slave/out" 2>/dev/null && break; sleep 0.1; done
            (cd "$dir/master" && exec setsid ./wirehop directmaster questrun.exe --flood "$frames" --size 72 --timeout 5 > out 2>&1) &
            master=$!
            stopperPid=
            if [ "$stops" = 1 ]; then stopper "$master" "$slave" & stopperPid=$!; fi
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
                cp "$dir/master/out" "${TMPDIR:-/tmp}/serial-soak-failed-$chip-$pace-$run-master.txt"
                cp "$dir/slave/out" "${TMPDIR:-/tmp}/serial-soak-failed-$chip-$pace-$run-slave.txt"
            fi
            rm -rf "$dir"
        done
    done
done

echo
echo "| chip | pace | runs | runs that lost frames or failed | frames lost |"
echo "|---|---|---|---|---|"
for chip in $chips; do
    for pace in $paces; do
        key="$chip pace=$pace"
        echo "| $chip | $pace | ${doneRuns[$key]} | ${lostRuns[$key]} | ${lostFrames[$key]} |"
    done
done
exit $failed
