#!/usr/bin/env bash
# The machine's seam: code above the machine includes no machine/ header but machine/pc.hpp
# and machine/dos.hpp. Tests, benchmarks and fuzz targets may look inside; the host tools
# (tools/) may use the host networking helpers of machine/net/, the IPX packet format of
# machine/ipx/ipx_wire.hpp and its capture file of machine/ipx/ipx_capture.hpp, the off-screen text screen of machine/window/ (font, pixels) and
# the code page table of machine/devices/video/cp437.hpp.
# Inside the machine, the folders below the front ends include only those below them (core,
# net, devices, bios, dos, ipx): never terminal/ or window/, whose screen they reach through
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
             grep -vE '^\./tools/[^:]*:[0-9]+:[^"]*"machine/(net/|ipx/ipx_(wire|capture)\.hpp"|window/(psf_font|text_image)\.hpp"|devices/video/cp437\.hpp")' || true)
if [[ -n "$violations" ]]; then
    echo "code outside machine/ includes machine internals (only pc.hpp and dos.hpp are its seam):"
    echo "$violations"
    exit 1
fi

# The folders below the front ends, each with the folders it may include: dependencies run
# one way (core, net, devices, bios, dos, ipx).
below_front_ends=(
    "core:core"
    "net:core|net"
    "devices:core|net|devices"
    "bios:core|net|devices|bios"
    "dos:core|net|devices|bios|dos"
    "ipx:core|net|devices|bios|dos|ipx"
)
back_edges=""
for entry in "${below_front_ends[@]}"; do
    folder=${entry%%:*}
    allowed=${entry#*:}
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"machine/[a-z_]+/' \
                --include='*.cpp' --include='*.hpp' --include='*.h' "machine/$folder" |
            grep -vE "\"machine/($allowed)/" || true)
    back_edges+=${found:+$found$'\n'}
done
if [[ -n "$back_edges" ]]; then
    echo "a machine folder includes one above it (the front ends reach lower layers; lower layers reach the screen through machine/core/screen_seam.hpp):"
    echo -n "$back_edges"
    exit 1
fi
