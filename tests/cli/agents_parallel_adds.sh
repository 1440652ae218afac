#!/usr/bin/env bash
# Usage: agents_parallel_adds.sh RAIDMONCTL
# Twenty `raidmonctl agents add` at once on one data folder: each add applies to what the
# others saved, so all twenty are listed; and a writer kept out of the folder longer than its
# wait says who holds it and writes nothing.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/harness.sh"
cd "$work"
mkdir state
run() { "$ctl" --ini raidmon.ini --data-dir state --timeout 1 "$@"; }
fail() { echo "$1" >&2; cat ./*.err >&2 2>/dev/null || true; exit 1; }
adders=()
for i in $(seq 1 20); do
    run agents add "127.0.182.$i" --force >"add$i.out" 2>"add$i.err" &
    adders+=($!)
done
for i in "${!adders[@]}"; do
    wait "${adders[$i]}" || fail "agents add 127.0.182.$((i + 1)) failed"
done
run agents list >list.out 2>list.err || fail "agents list failed"
[ "$(grep -c '^127\.0\.182\.' list.out)" -eq 20 ] ||
    fail "$(grep -c '^127\.0\.182\.' list.out) of 20 subsystems listed: $(cat list.out)"
for i in $(seq 1 20); do
    grep -q "^127\.0\.182\.$i	" list.out || fail "127.0.182.$i is missing"
done

# A holder that keeps the folder: the add waits its time, names the holder and writes nothing.
cp state/AgentInfo.dat before.dat
exec 9>>state/raidmon.lock
flock -x 9
echo "pid $$ (a test holding the folder)" >state/raidmon.lock
status=0
run agents remove 127.0.182.1 >remove.out 2>remove.err || status=$?
exec 9>&-
[ "$status" -eq 1 ] || fail "remove while the folder is held: exit $status, not 1"
grep -q "cannot lock the data folder $work/state: held by pid $$ (a test holding the folder)" \
    remove.err || fail "the holder is not named"
cmp -s before.dat state/AgentInfo.dat || fail "AgentInfo.dat was written while held by another"
run agents remove 127.0.182.1 >remove.out 2>remove.err || fail "remove after the holder ended"
