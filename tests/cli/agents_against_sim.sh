#!/usr/bin/env bash
# Usage: agents_against_sim.sh RAIDMONCTL RAIDSIM
# `raidmonctl agents` edits the saved list in a --data-dir: add probes (a silent address only
# with --force), list shows it, remove drops entries.  A running monitor takes the edits on
# SIGHUP, and an edit it was not told about is kept at its exit.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [
   {"address": "127.0.68.1", "sysInfo": {"serial": "S681"}},
   {"address": "127.0.69.1", "sysInfo": {"serial": "S691"}},
   {"address": "127.0.88.4",
    "controllers": [{"sysInfo": {"serial": "M884A"}}, {"sysInfo": {"serial": "M884B"}}]}]}
JSON
cd "$work"
printf '; kept\n[General]\nLanguage=1\n' >raidmon.ini
mkdir state
run() { "$ctl" --ini raidmon.ini --data-dir state --timeout 1 "$@"; }
fail() { echo "$1" >&2; for f in out err; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }
expect() { # STATUS COMMAND...: the exit status of one agents command
    local want=$1 got=0
    shift
    run agents "$@" >out 2>err || got=$?
    [ "$got" -eq "$want" ] || fail "agents $*: exit $got, not $want"
}
listed() { run agents list >out 2>err; grep -qE "$1" out || fail "not listed: $1"; }

expect 0 list
[ ! -s out ] || fail "a list in a new folder is not empty"
expect 0 add 127.0.68.1 --description 'Rack 1'
# Adding to the saved list asks for it to be used: SaveIpList=1, the rest of the file kept.
[ "$(cat raidmon.ini)" = "$(printf '; kept\n[General]\nLanguage=1\nSaveIpList=1')" ] ||
    fail "ini: $(cat raidmon.ini)"
listed $'^127\\.0\\.68\\.1\tS681\t.*\tRack 1\tAgentInfo\\.dat$'
expect 1 add 127.0.68.9
grep -q 'no subsystem answers at 127.0.68.9:7890 (add --force' err || fail "no reason given"
expect 0 add 127.0.68.9 --force
listed $'^127\\.0\\.68\\.9\t\\(did not answer when added\\)'
expect 0 add 127.0.88.4
listed $'^127\\.0\\.88\\.4:Controller01\tM884A'
listed $'^127\\.0\\.88\\.4:Controller02\tM884B'
expect 0 remove 127.0.68.9
expect 1 remove 127.0.68.9
expect 2 add
expect 2 remove 300.1.1.1
[ "$(stat -c %s state/AgentInfo.dat)" -eq $((3 * 520)) ] || fail "AgentInfo.dat is not 3 entries"

# A running monitor: one controller removed and one subsystem added, then SIGHUP.
"$ctl" --ini raidmon.ini --data-dir state monitor --save >mon.out 2>mon.err &
ctlpid=$!
pids+=("$ctlpid")
sleep 3
expect 0 remove 127.0.88.4:7891
expect 0 add 127.0.69.1
kill -HUP "$ctlpid"
wait_grep mon.out 'read again' 10 || true
grep -q 'Settings and data files read again: 1 subsystems added, 1 removed' mon.out ||
    fail "$(cat mon.out)"
# An edit without SIGHUP is kept when the monitor ends.
expect 0 remove 127.0.68.1
cp state/AgentInfo.dat edited.dat
kill -TERM "$ctlpid"
wait "$ctlpid"
for agent in 127.0.68.1 127.0.88.4:Controller01 127.0.69.1; do
    grep -q "^agent $agent state=Normal" mon.out || fail "no running agent $agent: $(cat mon.out)"
done
[ "$(grep -c '^agent ' mon.out)" -eq 3 ] || fail "not 3 agents: $(cat mon.out)"
cmp -s state/AgentInfo.dat edited.dat || fail "the monitor wrote over the edited AgentInfo.dat"
