#!/usr/bin/env bash
# What the build cannot say about the layers. Each layer is a library linked alone with the
# layers below it (cmake/layer_check.cmake), so a call into a higher layer fails to link; a
# header included only for its types, constants or inline code links either way. This check
# fails on those includes:
# - Code above the machine includes no machine/ header but machine/pc.hpp and machine/dos.hpp
#   (its seam). Tests, benchmarks and fuzz targets may look inside; the host tools (tools/)
#   may use the machine's clock (machine/core/clock.hpp), the host networking helpers of
#   machine/net/, the IPX packet format of machine/ipx/ipx_wire.hpp and its capture file of
#   machine/ipx/ipx_capture.hpp, the off-screen text screen of machine/window/ (font,
#   pixels) and the code page table of machine/devices/video/cp437.hpp.
# - Inside the machine, each folder includes only itself and the folders below it (core,
#   net, devices, bios, dos, ipx, terminal, window); lower layers reach the screen through
#   machine/core/screen_seam.hpp. The files at the top of machine/ may include any.
# Prints each wrong include and fails when there is one.
#
#   scripts/check-includes.sh [SOURCE_DIRECTORY]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

violations=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"machine/' \
                 --include='*.cpp' --include='*.hpp' --include='*.h' \
                 --exclude-dir=machine --exclude-dir=tests --exclude-dir=bench --exclude-dir=fuzz \
                 --exclude-dir='build*' --exclude-dir=.git . |
             grep -vE '"machine/(pc|dos)\.hpp"' |
             grep -vE '^\./tools/[^:]*:[0-9]+:[^"]*"machine/(core/clock\.hpp"|net/|ipx/ipx_(wire|capture)\.hpp"|window/(psf_font|text_image)\.hpp"|devices/video/cp437\.hpp")' || true)
if [[ -n "$violations" ]]; then
    echo "code outside machine/ includes machine internals (only pc.hpp and dos.hpp are its seam):"
    echo "$violations"
    exit 1
fi

# The machine's folders from the bottom up; each may include those before it, and the seam.
layers=(core net devices bios dos ipx terminal window)
allowed=""
back_edges=""
for folder in "${layers[@]}"; do
    allowed+="${allowed:+|}$folder"
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"machine/' \
                --include='*.cpp' --include='*.hpp' --include='*.h' "machine/$folder" |
            grep -vE "\"machine/(($allowed)/|pc\.hpp\"|dos\.hpp\")" || true)
    back_edges+=${found:+$found$'\n'}
done
if [[ -n "$back_edges" ]]; then
    echo "a machine folder includes one above it (lower layers reach the screen through machine/core/screen_seam.hpp):"
    echo -n "$back_edges"
    exit 1
fi
