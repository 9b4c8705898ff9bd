#!/usr/bin/env bash
# Runs the fuzzers in a build's bin folder for a number of seconds (default 60) each, in a
# scratch folder of its own, starting from the seed inputs in fuzz/corpus/<fuzzer>/; every
# seed is run first, so a reader that fails on a known input fails at once. Names after the
# seconds pick fuzzers (all of them by default). A failing input is kept in its scratch
# folder; at the end a line per fuzzer gives its executions and coverage.
# Usage: scripts/run-fuzzers.sh BIN_DIR [SECONDS [FUZZER...]]
set -euo pipefail

bin_dir=$(cd "${1:?usage: run-fuzzers.sh BIN_DIR [SECONDS [FUZZER...]]}" && pwd)
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
seeds_root=$(cd "$(dirname "$0")/../fuzz/corpus" && pwd)

if [ $# -gt 0 ]; then
    fuzzers=()
    for name in "$@"; do fuzzers+=("$bin_dir/$name"); done
else
    fuzzers=("$bin_dir"/*_fuzz)
fi

# The targets that read files write every input as one: in memory (/dev/shm) when there
# is such a folder, so that no input waits for a disk.
scratch_root=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_root=/dev/shm; fi

# glibc's malloc gives memory back to the system whenever the top of its heap is free, and
# takes it again at the next input: in a build without AddressSanitizer (which has its own
# allocator) that was most of the font reader's time. Keep what was taken.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.trim_threshold=536870912:glibc.malloc.mmap_threshold=33554432}

status=0
summary=""
for fuzzer in "${fuzzers[@]}"; do
    [ -x "$fuzzer" ] || { echo "run-fuzzers: no fuzzer $fuzzer" >&2; status=1; continue; }
    name=$(basename "$fuzzer")
    scratch=$(mktemp -d "$scratch_root/fuzz-$name-XXXXXX")
    mkdir -p "$scratch/corpus"
    [ -d "$seeds_root/$name" ] && cp "$seeds_root/$name"/* "$scratch/corpus/" 2>/dev/null || true
    echo "run-fuzzers: $name for ${seconds}s in $scratch"
    if (cd "$scratch" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 corpus 2>&1 | tee log >&2); then
        summary+="$name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/log" | grep -o '[0-9]*$') runs, $(grep -o 'cov: [0-9]*' "$scratch/log" | tail -1)"$'\n'
        rm -rf "$scratch"
    else
        echo "run-fuzzers: $name found a failure; its input is kept in $scratch" >&2
        summary+="$name: FAILED, input kept in $scratch"$'\n'
        status=1
    fi
done
printf '%s' "$summary"
exit $status
