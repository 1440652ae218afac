#!/usr/bin/env bash
# Usage: status_against_sim.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl status` against the simulator for families 1, 2 and 3, a legacy model and a
# JBOD enclosure, in text and JSON (health, the report's names, one numbering, raw capacities,
# progress, missing sensors, alarm flags; the identity read once a run), and against a
# subsystem that falls silent in the middle of the reads.  The SAS family's alarm flags are
# also seen by check.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim "$here/status_scenario.json"

# The silent one first: it stops answering a second after the simulator started, while its
# reads (two seconds of them) are under way.
if "$ctl" --timeout 1 status 127.0.62.26 >"$work/out" 2>"$work/err"; then
    echo "status of a subsystem that fell silent succeeded" >&2
    exit 1
else
    code=$?
fi
[ "$code" -eq 1 ] || { echo "exit $code, expected 1" >&2; exit 1; }
[ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err" >&2; exit 1; }
grep -q 'raidmonctl: .*127.0.62.26' "$work/err"

grep -qE 'no answer within the time-out|no subsystem answers' "$work/err" || { cat "$work/err" >&2; exit 1; }

# Text mode, one line per expectation: ADDRESS|extended regular expression.
while IFS='|' read -r address pattern; do
    [ -n "$address" ] || continue
    out="$work/text-$address"
    [ -e "$out" ] || "$ctl" --timeout 2 status "$address" >"$out"
    check "$out" "$pattern"
done <<'TABLE'
127.0.62.21|^Health: +warning: volume set 1 rebuilding 45\.6%$
127.0.62.21|^  #0 +Raid Set # 000 +Rebuilding +8001\.6 GB raw \(2668\.3 GB free\) +devices 1,2,3,4$
127.0.62.21|^  #0 +DATA +raid set #0 +Raid5 +stripe 64K +3000\.0 GB +Normal$
127.0.62.21|^  #1 +BACKUP +raid set #0 +Raid5 +stripe 64K +1000\.0 GB +Rebuilding\(45\.6%\)$
127.0.62.21|^  Port 1 +SIMDISK ST2000 +WD-21A0 .*Raid Set 0$
127.0.62.21|^  Port 6 +SIMDISK ST1000 +WD-21A5 .*Hot Spare$
127.0.62.21|^  Fan +Fan#2 +3150 RPM$
127.0.62.21|^  Voltage +\+1\.50V +1\.490 V$
127.0.62.21|^  Temperature +HDD #4 +35 C$
127.0.62.21|^  Temperature +HDD #5 +-$
127.0.62.21|^  Power +Power#2 +OK$
127.0.62.21|^  Battery +Battery +96%$
127.0.62.22|^Health: +error: volume set 0 degraded$
127.0.62.22|^  #0 +ARCHIVE +raid set #0 +Raid6 +stripe 64K +12000\.0 GB +Degraded$
127.0.62.22|^  Port 9 +SIMDISK HUS4000 +HGST22B8 .*Free$
127.0.62.22|^  Voltage +\+1\.20V +1\.210 V$
127.0.62.23|^Health: +normal$
127.0.62.23|^  #0 +VMSTORE +raid set #0 +Raid5 +stripe 128K
127.0.62.23|^  E1 S5 +SIMSATA 2000 +SATA23C4
127.0.62.23|^  Battery +Battery Status +88%$
127.0.62.23|^Enclosure #1: TAVRO SAS EXPANDER 8 0200$
127.0.62.23|^  Temperature +Slot Temp +-$
127.0.62.23|^  Power +PSU B +OK$
127.0.62.24|^  #0 +MIRROR-VOL +raid set #0 +Raid3 +stripe N\.A\. +8000\.0 GB +Normal$
127.0.62.25|^Model: +QEL-7730$
127.0.62.25|^  Temperature +BackPlane +30 C$
127.0.62.25|^  Voltage +\+3\.30V +3\.290 V$
127.0.62.27|^Product: +Tavro JBOD Subsystem$
127.0.62.27|^This is a JBOD enclosure with 8 device ports\.
TABLE
[ "$(grep -c '^  Port ' "$work/text-127.0.62.21")" -eq 6 ]
[ "$(grep -c '^  Fan ' "$work/text-127.0.62.22")" -eq 3 ]
! grep -qE '\(none\)|^Hardware monitor:' "$work/text-127.0.62.27"

# A corrupt answer to the name read when the link is attached (the probe's answer is the first
# one spoilt): the name is asked for again and the subsystem read in full, not restricted.
simctl badChecksum target=127.0.62.21 count=2 >/dev/null
"$ctl" --timeout 2 status 127.0.62.21 >"$work/f1b"
check "$work/f1b" '^  #0 +Raid Set # 000 +Rebuilding'
check "$work/f1b" '^  Port 6 +SIMDISK ST1000 +WD-21A5 .*Hot Spare$'

# One run reads the controller name and the system information once each, in its attach (the
# probe that opens the link is a name request too).
simctl clearRequests target=127.0.62.25 >/dev/null
"$ctl" --timeout 2 status 127.0.62.25 >/dev/null
simctl requests target=127.0.62.25 | python3 -c '
import json, sys
commands = [r["cmd"] for r in json.load(sys.stdin)["requests"]]
assert (commands.count(0x13), commands.count(0x23)) == (2, 1), commands'

# The names raidmonctl prints are taken back: ADDR:ControllerNN finds that controller's port
# with the multi-controller probe, and a host name is looked up.
"$ctl" --timeout 2 status 127.0.62.28:Controller02 >"$work/second"
check "$work/second" '^Subsystem: +127\.0\.62\.28:7891 \(127\.0\.62\.28:Controller02\)$'
check "$work/second" '^Serial number: +Y28B$'
"$ctl" --timeout 2 status localhost:17962 >"$work/localhost"
check "$work/localhost" '^Subsystem: +127\.0\.0\.1:17962$'
check "$work/localhost" '^Serial number: +Y0001$'
while IFS='|' read -r name pattern; do
    if "$ctl" --timeout 2 status "$name" >/dev/null 2>"$work/err"; then
        echo "status $name succeeded" >&2; exit 1
    fi
    check "$work/err" "$pattern"
done <<'TABLE'
127.0.62.28:Controller03|127\.0\.62\.28 has 2 controllers: there is no 127\.0\.62\.28:Controller03$
127.0.62.21:Controller01|127\.0\.62\.21 has a single controller
127.0.62.28:Controller00|names no controller
TABLE

"$ctl" --timeout 2 status 127.0.62.23 --json >"$work/json"
python3 - "$work/json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["system"]["family"] == 3, doc["system"]
assert [d["serial"] for d in doc["devices"]] == ["SAS23C0", "SAS23C1", "SAS23C2", "SAS23C3", "SATA23C4"]
assert doc["volumeSets"][0]["name"] == "VMSTORE"
assert doc["hardwareMonitor"]["batteries"][0]["percent"] == 88
assert doc["health"] == "normal" and doc["problems"] == [], doc["health"]
enclosure = doc["enclosures"][0]
assert [f["rpm"] for f in enclosure["fans"]] == [5200, 5180]
assert enclosure["temperatures"][1]["celsius"] is None
assert doc["raidSets"][0]["members"] == [1, 2, 3], doc["raidSets"][0]
assert doc["devices"][0]["enclosure"] == 1 and doc["devices"][0]["slot"] == 1
PY
"$ctl" --timeout 2 status 127.0.62.21 --json >"$work/json"
python3 - "$work/json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert list(doc)[:2] == ["health", "problems"], list(doc)
assert doc["health"] == "warning", doc["health"]
assert doc["problems"] == ["volume set 1 rebuilding 45.6%"], doc["problems"]
raid = doc["raidSets"][0]
assert raid["members"] == [1, 2, 3, 4], raid
assert [d["port"] for d in doc["devices"]][:4] == raid["members"]
assert (raid["rawCapacityGB"], round(raid["freeRawCapacityGB"], 1)) == (8001.6, 2668.3), raid
data, backup = doc["volumeSets"]
assert (data["raidLevel"], data["raidLevelCode"], data["stripeKB"]) == ("Raid5", 3, 64), data
assert (data["state"], data["progressPercent"]) == ("Normal", None), data
assert (backup["state"], backup["progressPercent"]) == ("Rebuilding", 45.6), backup
temperatures = doc["hardwareMonitor"]["temperatures"]
assert [t["celsius"] for t in temperatures] == [41, 36, 33, 34, 35, None], temperatures
# The alarm flags of the monitor's own rules; temperatures have none here.
monitor = doc["hardwareMonitor"]
assert {t["alarm"] for t in temperatures} == {None}, temperatures
for kind in "fans", "voltages", "powerSupplies", "batteries":
    assert monitor[kind] and {s["alarm"] for s in monitor[kind]} == {False}, monitor[kind]
PY
for address in 127.0.62.24 127.0.62.27; do
    "$ctl" --timeout 2 status $address --json >"$work/json-$address"
done
python3 - "$work/json-127.0.62.24" "$work/json-127.0.62.27" <<'PY'
import json, sys
raid3 = json.load(open(sys.argv[1]))["volumeSets"][0]
assert (raid3["raidLevel"], raid3["raidLevelCode"], raid3["stripeKB"]) == ("Raid3", 2, None), raid3
jbod = json.load(open(sys.argv[2]))
assert jbod["jbodEnclosure"] is True and jbod["devicePorts"] == 8, jbod
assert jbod["health"] == "normal" and jbod["raidSets"] == [] and jbod["devices"] == [], jbod
PY
# The SAS family's sensors are in alarm by their status bits, as the monitor judges them: the
# controller's own temperature (too hot), an enclosure fan whose status says so at full speed;
# not a supply reading 0 without the bit.  status and check agree (the metrics take the flags
# from this document).
simctl sensor target=127.0.62.23 kind=temperature index=0 value=75 >/dev/null
simctl sensor target=127.0.62.23 kind=fan index=1 value=5100 enclosure=0 status=2 >/dev/null
simctl sensor target=127.0.62.23 kind=power index=1 value=0 enclosure=0 status=0 >/dev/null
"$ctl" --timeout 2 status 127.0.62.23 --json >"$work/alarms"
python3 - "$work/alarms" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
own, enclosure = doc["hardwareMonitor"], doc["enclosures"][0]
assert [t["alarm"] for t in own["temperatures"]] == [True], own
assert [f["alarm"] for f in enclosure["fans"]] == [False, True], enclosure
assert [p["alarm"] for p in enclosure["powerSupplies"]] == [False, False], enclosure
assert [t["alarm"] for t in enclosure["temperatures"]] == [False, False], enclosure
assert own["batteries"][0]["alarm"] is False, own
assert doc["health"] == "error", doc["health"]
assert doc["problems"] == ["temperature Controller Temp in alarm at 75 C",
                           "fan Enclosure Fan 2 failed"], doc["problems"]
PY
# The time-out bounds the whole check, which reads every enclosure page: give it time.
if "$ctl" --timeout 10 check 127.0.62.23 >"$work/check"; then code=0; else code=$?; fi
[ "$code" -eq 2 ] || { echo "check exit $code" >&2; cat "$work/check" >&2; exit 1; }
check "$work/check" '^RAID CRITICAL - temperature Controller Temp in alarm at 75 C, fan Enclosure Fan 2 failed [|]'
echo "status against the simulator: ok"
