#!/usr/bin/env bash
# Usage: status_against_peer.sh RAIDMONCTL ADDRESS
# Starts the fake controller on ADDRESS:7890, runs `raidmonctl status` against it and checks
# the lines that identify the subsystem.
set -euo pipefail
ctl=$1 address=$2
. "$(dirname "$0")/harness.sh"
python3 "$here/fake_controller.py" "$address" 7890 "$work/ready" &
pids+=($!)
wait_file "$work/ready"
"$ctl" --timeout 2 status "$address" --trace "$work/trace.log" >"$work/out"
cat "$work/out"
grep -q '^Product: *Tavro RAID Subsystem$' "$work/out"
grep -q '^Serial number: *FAKE000123$' "$work/out"
grep -q '^Firmware version: *V1.49 2026-02-01$' "$work/out"
grep -q '^Memory: *1024 MB$' "$work/out"
grep -q '^Event log capacity: *512 events$' "$work/out"
test -s "$work/trace.log"

# A controller whose name read keeps failing while the rest answers would be read in restricted
# mode, as a JBOD enclosure, showing nothing: status fails and says why.
python3 "$here/fake_controller.py" "$address" 7891 "$work/ready2" --corrupt-names &
pids+=($!)
wait_file "$work/ready2"
if "$ctl" --timeout 1 status "$address:7891" >"$work/out2" 2>"$work/err2"; then
    echo "status of a controller without a readable name succeeded" >&2
    cat "$work/out2" >&2
    exit 1
fi
cat "$work/err2"
grep -q "^raidmonctl: $address:7891 answers, but its controller name cannot be read" "$work/err2"
[ ! -s "$work/out2" ]
