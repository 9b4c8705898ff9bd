#!/usr/bin/env bash
# The built manual pages render without a warning from man or groff.
#   check-manual-pages.sh MAN_BUILD_DIR
set -euo pipefail
pages=("${1:?usage: check-manual-pages.sh MAN_BUILD_DIR}"/*.[0-9])
[ -e "${pages[0]}" ] || { echo "check-manual-pages: no pages in $1" >&2; exit 1; }
status=0
for page in "${pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$(basename "$page"): $warnings"
        status=1
    fi
done
echo "check-manual-pages: ${#pages[@]} pages checked"
exit $status
