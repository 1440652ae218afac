#!/usr/bin/env bash
# Usage: monitor_saves_only_when_asked.sh RAIDMONCTL RAIDSIM
# A monitor run by hand beside the service leaves the saved list alone: with another ini file
# (SaveIpList=0) or the same one, with --add, AgentInfo.dat stays byte for byte as it was,
# descriptions and all.  Only --save writes the run's list back, one such run per folder.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [
   {"address": "127.0.73.1", "sysInfo": {"serial": "S731"}},
   {"address": "127.0.73.2", "sysInfo": {"serial": "S732"}},
   {"address": "127.0.73.3", "sysInfo": {"serial": "S733"}},
   {"address": "127.0.73.4", "sysInfo": {"serial": "S734"}},
   {"address": "127.0.73.5", "sysInfo": {"serial": "S735"}},
   {"address": "127.0.73.9", "sysInfo": {"serial": "S739"}}]}
JSON
cd "$work"
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n' >raidmon.ini
printf '[General]\nSaveIpList=0\nLogfilepath=Log.log\n' >other.ini
python3 - <<'PY'
import struct
def entry(address, serial, description):
    info = bytearray(256)
    info[0:12] = b"QEL-7730    "
    info[40:40 + len(serial)] = serial
    return struct.pack("<I", 0) + bytes(int(x) for x in address.split(".")) + info + \
        description.ljust(256, b"\0")
with open("AgentInfo.dat", "wb") as f:
    for i in range(1, 6):
        f.write(entry("127.0.73.%d" % i, b"S73%d" % i, b"Rack %d" % i))
PY
cp AgentInfo.dat saved.dat

for ini in other.ini raidmon.ini; do
    "$ctl" --ini "$ini" monitor --add 127.0.73.9 --for 3 >out 2>err ||
        { cat err >&2; echo "monitor with $ini failed" >&2; exit 1; }
    check out '^agent 127\.0\.73\.9 state=Normal'
    cmp saved.dat AgentInfo.dat || { echo "monitor with $ini rewrote AgentInfo.dat" >&2; exit 1; }
done
[ "$(grep -c 'Application exit' Log.log)" -eq 2 ] || { cat Log.log >&2; exit 1; }

# --save keeps the run's list: the five saved entries with their descriptions and the added one.
"$ctl" --ini raidmon.ini monitor --save --add 127.0.73.9 --for 3 >out 2>err ||
    { cat err >&2; exit 1; }
[ "$(stat -c %s AgentInfo.dat)" -eq $((6 * 520)) ] || { echo "not 6 entries after --save" >&2; exit 1; }
for i in 1 2 3 4 5; do
    grep -qa "Rack $i" AgentInfo.dat || { echo "--save lost the description Rack $i" >&2; exit 1; }
done

# One run that saves per data folder: a second one is refused at its start, naming the folder
# and the holder; a run that saves nothing goes on beside it.
"$ctl" --ini raidmon.ini monitor --save >first.out 2>first.err &
first=$!
pids+=("$first")
for _ in $(seq 100); do grep -q '^pid ' raidmon.run.lock 2>/dev/null && break; sleep 0.1; done
status=0
"$ctl" --ini raidmon.ini monitor --save --for 1 >second.out 2>second.err || status=$?
[ "$status" -eq 1 ] || { echo "a second monitor --save: exit $status" >&2; exit 1; }
check second.err "cannot lock the data folder $work: held by pid $first \(raidmonctl monitor --save"
"$ctl" --ini raidmon.ini monitor --for 1 >third.out 2>third.err ||
    { cat third.err >&2; echo "a monitor without --save was refused" >&2; exit 1; }
kill -TERM "$first"
wait "$first" || { cat first.err >&2; exit 1; }
