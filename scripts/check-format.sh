#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it with
# .clang-format; prints each difference. `make format` formats them all.
#
#   scripts/check-format.sh [SOURCE_DIRECTORY]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror
