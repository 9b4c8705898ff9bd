#!/usr/bin/env bash
# Runs every benchmark program in the given folder and prints its figures.
set -euo pipefail
bin=${1:?usage: run-benchmarks.sh BIN_DIR}
for program in "$bin"/bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    (cd "$(mktemp -d)" && "$program")
done
