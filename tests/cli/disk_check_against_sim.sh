#!/usr/bin/env bash
# Usage: disk_check_against_sim.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl disk-check` over two simulated subsystems with a read/write test and two
# volume sets: testresult.html and one page per subsystem are written in the working
# directory, and each simulator ends up with the new raid set and its volume sets.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim "$here/disk_check_scenario.json"

check() { grep -qaF -- "$2" "$1" || { echo "missing in $1: $2" >&2; cat "$1" >&2; exit 1; }; }

(cd "$work" && "$ctl" --ini "$work/none.ini" --timeout 2 disk-check 127.0.81.1 127.0.81.2 \
    --rw-test 50 --volume capacity=5,name=Data --volume capacity=3,id=1,speed=320,init=background \
    >"$work/out" 2>"$work/err") || { echo "disk-check failed" >&2; cat "$work/out" "$work/err" >&2; exit 1; }

[ ! -s "$work/err" ] || { cat "$work/err" >&2; exit 1; }
# Piped, the command prints only its result lines.
check "$work/out" "127.0.81.1: done (channels 1-2-X-4)"
check "$work/out" "127.0.81.2: done (channels X-2-3-4)"
check "$work/out" "testresult.html"

check "$work/testresult.html" '<a href="127.0.81.1.html">127.0.81.1</a>'
check "$work/testresult.html" '<a href="127.0.81.2.html">127.0.81.2</a>'
for page in "$work/127.0.81.1.html" "$work/127.0.81.2.html"; do
    check "$page" ">Disk read/write test</font>"
    check "$page" ">RaidSet created!!</font></p>"
    check "$page" ">VolumeSet[0] created</font></p>"
    check "$page" ">VolumeSet[1] created</font></p>"
done
check "$work/127.0.81.1.html" "Read xfer rate = 12340 KBytes/sec"
check "$work/127.0.81.1.html" "Drive [4] ==> Read/Write Testing finished!!"
# The default password is a setting: it is never written to a page.
if grep -qa 7069 "$work"/*.html; then echo "a page holds the password" >&2; exit 1; fi

# Each simulator has the new raid set of the free drives and both volume sets on it.
for address in 127.0.81.1 127.0.81.2; do
    simctl state "target=$address" >"$work/state-$address"
    python3 - "$work/state-$address" "$address" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
address = sys.argv[2]
members = [0, 1, 3] if address.endswith(".1") else [1, 2, 3]
raid_sets = state["raidSets"]
assert len(raid_sets) == 2, raid_sets
assert raid_sets[1]["members"] == members, raid_sets[1]
volumes = state["volumeSets"]
assert [v["name"] for v in volumes] == ["Data            ", "Volume Set # 01 "], volumes
PY
done
echo "disk-check wrote testresult.html and two pages and created the volume sets"
