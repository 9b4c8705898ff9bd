#!/usr/bin/env bash
# CI, as root: the Debian package made from the tests' build (`make deb`), installed with
# dpkg, a game directory made with the installed command and the game for one player run
# there from the installed programs; then the package removed (only the relay's options
# file, a conffile, stays) and purged, with nothing of it left behind.
#
#   check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
say() { echo "check-package: $*"; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root (dpkg -i)"
if dpkg-query -W -f='${Status}' vorrindale 2>/dev/null | grep -q installed; then
    fail "a vorrindale package is installed already; remove it first"
fi

make deb BUILD="$build" >/dev/null
package=$(ls -t "$build"/vorrindale_*.deb | head -n 1)
say "built $package"
dpkg-deb --field "$package" Package Version Depends

# The package's files and links, as they will lie on the system.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$package" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$')
dpkg -i "$package" >/dev/null
version=$(dpkg-query -W -f='${Version}' vorrindale)
[ "$(ipxrelay --version)" = "ipxrelay $version" ] || fail "ipxrelay --version says '$(ipxrelay --version)', the package $version"
man -w 6 wirehop >/dev/null && man -w 8 ipxrelay >/dev/null || fail "manual pages not found by man"
[ -f /lib/systemd/system/ipxrelay.service ] || [ -f /usr/lib/systemd/system/ipxrelay.service ] || fail "no ipxrelay.service"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vorrindale-game-dir "$work/vorrindale" >/dev/null
# questrun for one player ends at the end of its input; the timeout only guards CI.
(cd "$work/vorrindale" && timeout 60 ./wirehop single questrun.exe </dev/null >"$work/run.txt" 2>&1) ||
    { cat "$work/run.txt"; fail "wirehop single questrun.exe did not end well"; }
for line in "questrun: link type 0 (single player)" "questrun: bye" "Done."; do
    grep -qF "$line" "$work/run.txt" || { cat "$work/run.txt"; fail "no '$line' from the installed game"; }
done
say "played alone from the installed files"

dpkg -r vorrindale >/dev/null
conffiles=$(dpkg-query -W -f='${Conffiles}' vorrindale 2>/dev/null | awk '{print $1}')
for path in "${paths[@]}"; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        grep -qxF "$path" <<<"$conffiles" || fail "$path is left after dpkg -r"
    fi
done
dpkg -P vorrindale >/dev/null
for path in "${paths[@]}"; do
    case "$path" in
        */vorrindale | */vorrindale/* | *ipxrelay*) [ ! -e "$path" ] || fail "$path is left after dpkg -P" ;;
        *) [ -d "$path" ] || [ ! -e "$path" ] || fail "$path is left after dpkg -P" ;;
    esac
done
dpkg-query -W vorrindale >/dev/null 2>&1 && fail "dpkg still knows the package"
say "installed, played, removed and purged: nothing left behind"
