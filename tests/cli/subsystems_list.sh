#!/usr/bin/env bash
# Usage: subsystems_list.sh RAIDMONCTL RAIDSIM
# The text list of subsystems beside the ini file: agents list shows each entry with where it
# comes from, monitor watches its subsystems from the start (an address saved in AgentInfo.dat
# too is watched once), a bad line is named with its line number and skipped, a line added
# while the monitor runs is watched after SIGHUP, and nothing writes the list or AgentInfo.dat.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
fail() { echo "$*" >&2; exit 1; }
start_sim <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [
   {"address": "127.0.74.1", "sysInfo": {"serial": "S741"}},
   {"address": "127.0.74.2", "sysInfo": {"serial": "S742"}},
   {"address": "127.0.74.3", "sysInfo": {"serial": "S743"}}]}
JSON
cd "$work"
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n' >raidmon.ini
python3 - <<'PY'
import struct
info = bytearray(256)
info[0:12] = b"QEL-7730    "
info[40:44] = b"S741"
with open("AgentInfo.dat", "wb") as f:
    f.write(struct.pack("<I", 0) + bytes([127, 0, 74, 1]) + info + b"Saved one".ljust(256, b"\0"))
PY
cat >subsystems.list <<'LIST'
# The racks of the machine room
127.0.74.2   Rack two

127.0.74.1 From the list
300.1.1.1 Nowhere
127.0.74.5:99999
LIST
cp AgentInfo.dat saved.dat

status=0
"$ctl" --ini raidmon.ini agents list >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "agents list with bad lines: exit $status"
check out $'^127\\.0\\.74\\.1\tS741\t.*\tSaved one\tAgentInfo\\.dat, also subsystems\\.list:4$'
check out $'^127\\.0\\.74\\.2\t\\(not probed\\)\t\tRack two\tsubsystems\\.list:2$'
[ "$(wc -l <out)" -eq 2 ] || fail "not 2 entries: $(cat out)"
check err "subsystems\\.list:5: '300\\.1\\.1\\.1' is not an IPv4 address.*; the line is skipped$"
check err 'subsystems\.list:6: .*no valid UDP port.*; the line is skipped$'

"$ctl" --ini raidmon.ini monitor >mon.out 2>mon.err &
ctlpid=$!
pids+=("$ctlpid")
wait_grep mon.err 'subsystems\.list:6: ' 20 || fail "no bad line told: $(cat mon.err)"
check mon.err 'subsystems\.list:5: '
cp subsystems.list list.before
echo '127.0.74.3 Rack three' >>subsystems.list
cp subsystems.list list.after
sleep 2
kill -HUP "$ctlpid"
wait_grep mon.err 'subsystems\.list read again: 1 subsystems added, 0 removed' 20 ||
    fail "the added line was not applied: $(cat mon.err)"
kill -TERM "$ctlpid"
wait "$ctlpid" || fail "monitor failed: $(cat mon.err)"
for agent in 127.0.74.1 127.0.74.2 127.0.74.3; do
    [ "$(grep -c "^agent $agent state=Normal" mon.out)" -eq 1 ] ||
        fail "$agent not watched once: $(cat mon.out)"
done
[ "$(grep -c '^agent ' mon.out)" -eq 3 ] || fail "not 3 agents: $(cat mon.out)"
cmp -s saved.dat AgentInfo.dat || fail "AgentInfo.dat was written"
cmp -s list.after subsystems.list || fail "subsystems.list was written"

# The list is configuration, not saved state: SaveIpList=0 leaves AgentInfo.dat out, not it.
printf '[General]\nSaveIpList=0\nLogfilepath=Log.log\n' >raidmon.ini
printf '127.0.74.2\n' >subsystems.list
"$ctl" --ini raidmon.ini monitor --for 3 >mon2.out 2>mon2.err || fail "$(cat mon2.err)"
[ "$(grep -c '^agent ' mon2.out)" -eq 1 ] || fail "not the list's one agent: $(cat mon2.out)"
check mon2.out '^agent 127\.0\.74\.2 state=Normal'

# --save keeps the saved list's own: the text list's subsystems never become saved entries.
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n' >raidmon.ini
"$ctl" --ini raidmon.ini monitor --save --for 3 >mon3.out 2>mon3.err || fail "$(cat mon3.err)"
[ "$(grep -c '^agent ' mon3.out)" -eq 2 ] || fail "not 2 agents: $(cat mon3.out)"
[ "$(stat -c %s AgentInfo.dat)" -eq 520 ] || fail "--save saved the text list's subsystem"
