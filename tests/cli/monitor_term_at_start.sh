#!/usr/bin/env bash
# Usage: monitor_term_at_start.sh RAIDMONCTL RAIDSIM
# SIGTERM while `raidmonctl monitor` is still attaching its saved subsystems, all silent: the
# attaches in flight give up at once (no request goes out after the signal, the run does not
# wait out their time-outs) and AgentInfo.dat keeps every saved entry as it was.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{
  "timeScale": 1, "broadcast": false,
  "subsystems": [
    {"address": "127.0.67.1", "sysInfo": {"serial": "S671"}},
    {"address": "127.0.67.2", "sysInfo": {"serial": "S672"}},
    {"address": "127.0.67.3", "sysInfo": {"serial": "S673"}}
  ]
}
JSON
cd "$work"
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n' >raidmon.ini
# Three single-controller entries, then a two-controller subsystem at an address where nothing
# answers (its multi-controller probe waits too).
python3 - <<'PY'
import struct
def entry(multi, address, serial, name, description):
    info = bytearray(256)
    info[0:12] = b"QEL-7730    "
    info[40:40 + len(serial)] = serial
    info[104:104 + len(name)] = name
    text = description.ljust(256, b"\0")
    return struct.pack("<I", multi) + bytes(int(x) for x in address.split(".")) + info + text
with open("AgentInfo.dat", "wb") as f:
    for i in (1, 2, 3):
        f.write(entry(0, "127.0.67.%d" % i, b"S67%d" % i, b"CTRL%d" % i, b"rack %d" % i))
    for k in (1, 2):
        f.write(entry(1, "127.0.67.9", b"M679%d" % k, b"CTRL9%d" % k, b"pair %d" % k))
PY
cp AgentInfo.dat saved.dat
for i in 1 2 3; do simctl silent target=127.0.67.$i >/dev/null; done

requests() { simctl requests target="$1" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))'; }
# A long answer time-out, so that no attach gives up on its first request and sends the next
# one between the count below and the signal, however slowly this machine runs the test.
"$ctl" --ini raidmon.ini --timeout 30 monitor --save >out 2>err &
ctlpid=$!
pids+=("$ctlpid")
# Each attach has sent its first request and waits for the answer.
for i in 1 2 3; do
    for _ in $(seq 100); do [ "$(requests 127.0.67.$i)" -ge 1 ] && break; sleep 0.1; done
done
before=()
for i in 1 2 3; do before+=("$(requests 127.0.67.$i)"); done
kill -TERM "$ctlpid"
# Each attach would wait 30 s for every request it has left; the run ends long before.
for _ in $(seq 80); do kill -0 "$ctlpid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$ctlpid" 2>/dev/null; then
    echo "still running 8 s after SIGTERM" >&2
    exit 1
fi
status=0
wait "$ctlpid" || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; cat err >&2; exit 1; }
for i in 1 2 3; do
    after=$(requests 127.0.67.$i)
    [ "$after" -eq "${before[$((i - 1))]}" ] ||
        { echo "127.0.67.$i got $after requests, ${before[$((i - 1))]} before SIGTERM" >&2; exit 1; }
done
cmp saved.dat AgentInfo.dat || { echo "AgentInfo.dat changed" >&2; exit 1; }
[ "$(grep -c '^agent ' out)" -eq 5 ] || { cat out >&2; exit 1; }
if grep -q 'Device Down' out; then cat out >&2; exit 1; fi
