#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are missing and we
# are root; says which it installs. As another user it only says what is missing.
set -euo pipefail

packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libvterm-dev tmux clang dosbox nasm iproute2
          zlib1g-dev console-setup-linux libsdl2-dev xvfb xauth xdotool scdoc man-db dpkg-dev file tshark clang-format)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing Debian packages (install them as root): ${missing[*]}" >&2
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
# dosbox and nasm are only needed by the tests that play against DOSBox, which skip without them;
# libsdl2-dev (the optional window front end), xvfb, xauth and xdotool (its end-to-end test) likewise;
# scdoc and man-db (the manual pages and their check), dpkg-dev and file (`make deb`) and tshark (the capture tests,
# which skip without it); clang-format (`make format` and its check). DEBIAN_FRONTEND above keeps tshark's question about capturing as
# non-root from stopping the install.
for package in "${missing[@]}"; do
    apt-get install -y -qq --no-install-recommends "$package" >/dev/null ||
        echo "install-deps: could not install $package" >&2
done
