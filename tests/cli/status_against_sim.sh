#!/usr/bin/env bash
# Usage: status_against_sim.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl status` against the simulator for families 1, 2 and 3, a legacy model and a
# JBOD enclosure, in text and JSON, and against a subsystem that falls silent in the middle of
# the reads.
set -euo pipefail
ctl=$1 sim=$2
here=$(dirname "$0")
work=$(mktemp -d)
"$sim" --scenario "$here/status_scenario.json" --control "$work/ctl.sock" >"$work/sim.log" 2>&1 &
simpid=$!
trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q ready "$work/sim.log" 2>/dev/null && break; sleep 0.1; done

# The silent one first: it stops answering two seconds after the simulator started.
if "$ctl" --timeout 1 status 127.0.62.26 >"$work/out" 2>"$work/err"; then
    echo "status of a subsystem that fell silent succeeded" >&2
    exit 1
else
    code=$?
fi
[ "$code" -eq 1 ] || { echo "exit $code, expected 1" >&2; exit 1; }
[ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err" >&2; exit 1; }
grep -q 'raidmonctl: .*127.0.62.26' "$work/err"

check() { grep -qE "$2" "$1" || { echo "missing in $1: $2" >&2; cat "$1" >&2; exit 1; }; }

"$ctl" --timeout 2 status 127.0.62.21 >"$work/f1"
check "$work/f1" '^  #0 +Raid Set # 000 +Normal'
check "$work/f1" '^  #1 +BACKUP +raid set #0 '
check "$work/f1" '^  Port 6 +SIMDISK ST1000 +WD-21A5 .*Hot Spare$'
check "$work/f1" '^  Fan +Fan#2 +3150 RPM$'
check "$work/f1" '^  Voltage +\+1\.50V +1\.490 V$'
check "$work/f1" '^  Temperature +HDD #5 +33 C$'
check "$work/f1" '^  Power +Power#2 +OK$'
check "$work/f1" '^  Battery +Battery +96%$'
[ "$(grep -c '^  Port ' "$work/f1")" -eq 6 ]

# A corrupt answer to the name read when the link is attached (the probe's answer is the first
# one spoilt): the name is asked for again and the subsystem read in full, not restricted.
"$sim" ctl --control "$work/ctl.sock" badChecksum target=127.0.62.21 count=2 >/dev/null
"$ctl" --timeout 2 status 127.0.62.21 >"$work/f1b"
check "$work/f1b" '^  #0 +Raid Set # 000 +Normal'
check "$work/f1b" '^  Port 6 +SIMDISK ST1000 +WD-21A5 .*Hot Spare$'

"$ctl" --timeout 2 status 127.0.62.22 >"$work/f2"
check "$work/f2" '^  #0 +ARCHIVE +raid set #0 +level 4'
check "$work/f2" '^  Port 9 +SIMDISK HUS4000 +HGST22B8 .*Free$'
check "$work/f2" '^  Voltage +\+1\.20V +1\.210 V$'
[ "$(grep -c '^  Fan ' "$work/f2")" -eq 3 ]

"$ctl" --timeout 2 status 127.0.62.23 >"$work/f3"
check "$work/f3" '^  E1 S5 +SIMSATA 2000 +SATA23C4'
check "$work/f3" '^  Battery +Battery Status +88%$'
check "$work/f3" '^Enclosure #1: TAVRO SAS EXPANDER 8 0200$'
check "$work/f3" '^  Temperature +Slot Temp +N\.A\.$'
check "$work/f3" '^  Power +PSU B +OK$'

"$ctl" --timeout 2 status 127.0.62.25 >"$work/legacy"
check "$work/legacy" '^Model: +QEL-7730$'
check "$work/legacy" '^  Temperature +BackPlane +30 C$'
check "$work/legacy" '^  Voltage +\+3\.30V +3\.290 V$'

# A JBOD enclosure answers only its identity: the other sections show empty.
"$ctl" --timeout 2 status 127.0.62.27 >"$work/jbod"
check "$work/jbod" '^Product: +Tavro JBOD Subsystem$'
[ "$(grep -c '^  (none)$' "$work/jbod")" -eq 3 ]

"$ctl" --timeout 2 status 127.0.62.23 --json >"$work/json"
python3 - "$work/json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["system"]["family"] == 3, doc["system"]
assert [d["serial"] for d in doc["devices"]] == ["SAS23C0", "SAS23C1", "SAS23C2", "SAS23C3", "SATA23C4"]
assert doc["volumeSets"][0]["name"] == "VMSTORE"
assert doc["hardwareMonitor"]["batteries"][0]["percent"] == 88
enclosure = doc["enclosures"][0]
assert [f["rpm"] for f in enclosure["fans"]] == [5200, 5180]
assert enclosure["temperatures"][1]["celsius"] is None
PY
echo "status against the simulator: ok"
