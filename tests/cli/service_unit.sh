#!/usr/bin/env bash
# Usage: service_unit.sh UNIT RAIDMONCTL
# The systemd unit passes `systemd-analyze verify` (with the built raidmonctl in place of the
# installed one) and its exposure in `systemd-analyze security --offline=true` is at most 3.0.
set -euo pipefail
unit=$1 ctl=$2
. "$(dirname "$0")/harness.sh"
grep -q '^ExecStart=/usr/bin/raidmonctl monitor$' "$unit" || { echo "unexpected ExecStart" >&2; exit 1; }
sed "s|/usr/bin/raidmonctl|$ctl|" "$unit" >"$work/raidmonctl.service"
systemd-analyze verify --man=no "$work/raidmonctl.service"
report=$(systemd-analyze security --offline=true "$work/raidmonctl.service" 2>&1)
exposure=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for raidmonctl.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || { printf '%s\n' "$report" >&2; exit 1; }
echo "exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || {
    printf '%s\n' "$report" | grep -v '✓' >&2
    echo "exposure $exposure is above 3.0" >&2
    exit 1
}
