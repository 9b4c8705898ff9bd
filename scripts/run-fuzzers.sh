#!/usr/bin/env bash
# Runs every fuzzer in a build's bin folder for a number of seconds (default 60) each, in a
# scratch folder of its own, starting from the seed inputs in fuzz/corpus/<fuzzer>/.
# Usage: scripts/run-fuzzers.sh BIN_DIR [SECONDS]
set -euo pipefail

bin_dir=$(cd "${1:?usage: run-fuzzers.sh BIN_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
seeds_root=$(cd "$(dirname "$0")/../fuzz/corpus" && pwd)

status=0
for fuzzer in "$bin_dir"/*_fuzz; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$name-XXXXXX")
    mkdir -p "$scratch/corpus"
    [ -d "$seeds_root/$name" ] && cp "$seeds_root/$name"/* "$scratch/corpus/" 2>/dev/null || true
    echo "run-fuzzers: $name for ${seconds}s in $scratch"
    if (cd "$scratch" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 corpus); then
        rm -rf "$scratch"
    else
        echo "run-fuzzers: $name found a failure; its input is kept in $scratch" >&2
        status=1
    fi
done
exit $status
