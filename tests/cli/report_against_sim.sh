#!/usr/bin/env bash
# Usage: report_against_sim.sh RAIDMONCTL RAIDSIM SCENARIO GOLDEN ADDRESS
# Moves the scenario's subsystem to ADDRESS, serves it with raidsim, runs `raidmonctl report`
# against it (into the free "<address>-NNN.log" name, an older report being there) and compares
# the file with the golden report byte for byte, the date line aside.
set -euo pipefail
ctl=$1 sim=$2 scenario=$3 golden=$4 address=$5
. "$(dirname "$0")/harness.sh"
python3 - "$scenario" "$address" "$work/scenario.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s["subsystems"][0]["address"] = sys.argv[2]
json.dump(s, open(sys.argv[3], "w"))
PY
old=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["subsystems"][0]["address"])' "$scenario")
start_sim "$work/scenario.json"

# The expected bytes: the golden report with its Source line moved to ADDRESS, no date line.
expected() {
    sed -e "s/^Source: $old\r/Source: $address\r/" -e '/^DateTime: /d' "$golden"
}
echo "older report" >"$work/$address-000.log"
(cd "$work" && RAIDMON_PASSWORD= "$ctl" --ini "$work/none.ini" report "$address" >"$work/path" </dev/null)
test "$(cat "$work/path")" = "$address-001.log"
cmp <(expected) <(sed '/^DateTime: /d' "$work/$address-001.log")
echo "report matches $golden"

# A report that cannot be written is a failure naming the path and the reason, and an older
# report at that path survives it.
report_fails() { # expected stderr text, then the -o path
    local want=$1 out=$2 code=0
    (cd "$work" && RAIDMON_PASSWORD= "$ctl" --ini "$work/none.ini" report "$address" -o "$out" \
        >/dev/null 2>"$work/err" </dev/null) || code=$?
    if [ "$code" -ne 1 ] || ! grep -qF -- "$want" "$work/err" || [ "$(wc -l <"$work/err")" -ne 1 ]; then
        echo "report -o $out: exit $code, expected 1 with '$want':" >&2; cat "$work/err" >&2; exit 1
    fi
}
mkdir "$work/folder"
report_fails "$work/folder: Is a directory" "$work/folder"
report_fails "$work/nowhere/r.log: No such file or directory" "$work/nowhere/r.log"
if [ "$(id -u)" -eq 0 ]; then
    mknod "$work/full" c 1 7 # our own node of the always-full device
    report_fails "$work/full: No space left on device" "$work/full"
    test -c "$work/full"
fi
echo "older report" >"$work/keep.log"
chmod 0444 "$work/keep.log"
(cd "$work" && RAIDMON_PASSWORD= "$ctl" --ini "$work/none.ini" report "$address" -o keep.log \
    >/dev/null </dev/null)
cmp <(expected) <(sed '/^DateTime: /d' "$work/keep.log")
test "$(stat -c %a "$work/keep.log")" = 444 # the replaced report keeps its mode
test -z "$(find "$work" -name '.*raidmon-*')" # no temporary file left
echo "failed writes reported; replaced report complete"
