#!/usr/bin/env bash
# Makes the seeds of packet_stream_fuzz that come from a real game: two wirehop machines on
# this host, their COM2 joined by a TCP null-modem cable on loopback, the stand-in game
# questrun playing over them (a ping of short frames, then a flood of long ones), each end
# logging its line with `capture`. The bytes the echoing end received become a seed (the
# other end receives the same frames back): the frames as they crossed the line, then one
# byte a read of 200 bytes for the fuzzer's read sizes (which it takes from the end of an
# input).
#
#   make-frame-seeds.sh [BIN_DIR [OUT_DIR]]
#
# BIN_DIR defaults to build/bin, OUT_DIR to fuzz/corpus/packet_stream_fuzz. The seeds are
# named game-MODE and kept to 1,000 bytes of the line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
out=${2:-$root/fuzz/corpus/packet_stream_fuzz}
for program in wirehop questrun; do
    [ -x "$bin/$program" ] || { echo "make-frame-seeds: no $bin/$program; build first" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/frame-seeds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

machine() { # DIR LINE
    mkdir -p "$1"
    ln -sf "$bin/wirehop" "$1/wirehop"
    ln -sf "$bin/questrun" "$1/questrun"
    printf '[com2]\nline = %s\ncapture = line.txt\n' "$2" > "$1/machine.conf"
    printf '[serial]\ncomport = 2\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\n' > "$1/config.ini"
}

# The bytes an end received, from its capture: the `<` lines' hexadecimal fields.
received() { # CAPTURE
    python3 - "$1" <<'EOF'
import re, sys
data = bytearray()
for line in open(sys.argv[1]):
    fields = line.split()
    if line.startswith('#') or len(fields) < 4 or fields[2] != '<':
        continue
    for field in fields[3:]:
        if not re.fullmatch('[0-9a-f]{2}', field):
            break  # the text column, which starts with '|'
        data.append(int(field, 16))
sys.stdout.buffer.write(bytes(data))
EOF
}

seed() { # NAME CAPTURE
    received "$2" | head -c 1000 > "$scratch/bytes"
    python3 - "$scratch/bytes" "$out/$1" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
reads = len(data) // 200 + 2
open(sys.argv[2], 'wb').write(data + bytes([199]) * reads)
EOF
    echo "make-frame-seeds: $out/$1, $(stat -c %s "$out/$1") bytes"
}

play() { # MODE MASTER-OPTIONS...
    local mode=$1
    shift
    local dir="$scratch/$mode" port
    port=$(free_port)
    machine "$dir/slave" "listen $port"
    machine "$dir/master" "connect 127.0.0.1:$port"
    (cd "$dir/slave" && exec ./wirehop directslave questrun.exe --echo --timeout 20 > out 2>&1) &
    local slave=$!
    for _ in $(seq 100); do grep -q "DirectTalk Handle" "$dir/slave/out" 2>/dev/null && break; sleep 0.1; done
    (cd "$dir/master" && ./wirehop directmaster questrun.exe "$@" --timeout 10 > out 2>&1) ||
        { cat "$dir/master/out" >&2; exit 1; }
    wait "$slave" || { cat "$dir/slave/out" >&2; exit 1; }
    seed "game-$mode" "$dir/slave/line.txt"
}

mkdir -p "$out"
play ping --ping 8 --size 12
play flood --flood 12 --size 72
