#!/usr/bin/env bash
# The relay's systemd unit keeps its exposure at 2.0 or below, as systemd rates it.
#   check-relay-unit.sh UNIT_FILE
set -euo pipefail
unit=${1:?usage: check-relay-unit.sh UNIT_FILE}
cd "$(dirname "$unit")"
systemd-analyze security --offline=true --threshold=20 "$(basename "$unit")" | tail -1
