#!/usr/bin/env bash
# Runs every benchmark program in the given folder and prints its figures, each program in a
# scratch folder of its own. With BENCH_SHORT=1 in the environment each runs in its short
# mode: a smoke check that it runs and prints every figure, not a measurement. Fails when a
# program failed, after the others have run.
set -uo pipefail
bin=$(cd "${1:?usage: run-benchmarks.sh BIN_DIR}" && pwd) || exit 1
failed=()
for program in "$bin"/bench_*; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    echo "== $name"
    scratch=$(mktemp -d)
    (cd "$scratch" && "$program") || failed+=("$name")
    rm -rf "$scratch"
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
