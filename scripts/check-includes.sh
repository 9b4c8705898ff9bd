#!/usr/bin/env bash
# The machine's seam: code above the machine includes no machine/ header but machine/pc.hpp
# and machine/dos.hpp. Tests, benchmarks and fuzz targets may look inside; the host tools
# (tools/) may use the host networking helpers of machine/net/, the IPX packet format of
# machine/ipx/ipx_wire.hpp, the off-screen text screen of machine/window/ (font, pixels) and
# the code page table of machine/devices/video/cp437.hpp.
# Inside the machine, the layers below the front ends (core/, devices/, bios/, dos/, ipx/,
# net/) include nothing of terminal/ or window/: they reach the screen through
# machine/core/screen_seam.hpp. Prints each other include and fails when there is one.
#
#   scripts/check-includes.sh [SOURCE_DIRECTORY]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

violations=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"machine/' \
                 --include='*.cpp' --include='*.hpp' --include='*.h' \
                 --exclude-dir=machine --exclude-dir=tests --exclude-dir=bench --exclude-dir=fuzz \
                 --exclude-dir='build*' --exclude-dir=.git . |
             grep -vE '"machine/(pc|dos)\.hpp"' |
             grep -vE '^\./tools/[^:]*:[0-9]+:[^"]*"machine/(net/|ipx/ipx_wire\.hpp"|window/(psf_font|text_image)\.hpp"|devices/video/cp437\.hpp")' || true)
if [[ -n "$violations" ]]; then
    echo "code outside machine/ includes machine internals (only pc.hpp and dos.hpp are its seam):"
    echo "$violations"
    exit 1
fi

front_end_includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"machine/(terminal|window)/' \
                         --include='*.cpp' --include='*.hpp' --include='*.h' \
                         machine/core machine/devices machine/bios machine/dos machine/ipx machine/net || true)
if [[ -n "$front_end_includes" ]]; then
    echo "a layer below the front ends includes terminal/ or window/ (use machine/core/screen_seam.hpp):"
    echo "$front_end_includes"
    exit 1
fi
