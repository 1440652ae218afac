#!/usr/bin/env bash
# Usage: bench/monitor/drip_watchdog.sh BUILD_DIR [SECONDS] [DRIP_AFTER]
# Runs `raidmonctl monitor` under a watchdog (NOTIFY_SOCKET, WATCHDOG_USEC=4 s: a ping every
# 2 s) on one subsystem whose controller (bench/monitor/drip_peer.py in front of raidsim) starts
# dripping an endless answer DRIP_AFTER (20) seconds in.  After SECONDS (400, past the 5-minute
# stall limit) it sends SIGTERM and reports: when "Device Down" came, the watchdog pings before
# and after the drip began and the longest gap between two, any stall warning, and how long the
# run took to end.  Loopback only.
set -euo pipefail
build=$1 seconds=${2:-400} after=${3:-20}
ctl=$(realpath "$build/src/cli/raidmonctl")
sim=$(realpath "$build/sim/raidsim")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill ${pids:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cat >scenario.json <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [{"address": "127.0.179.2", "sysInfo": {"devicePorts": 4},
                 "devices": [{"port": 0, "state": "member"}, {"port": 1, "state": "member"}],
                 "raidSets": [{"number": 0, "name": "RS", "members": [0, 1]}],
                 "hwmon": {"fans": [3200, 3100], "power": [true, true]}}]}
JSON
"$sim" --scenario scenario.json >sim.log 2>&1 &
pids=$!
python3 "$here/drip_peer.py" 127.0.179.1 127.0.179.2 "$after" >peer.log 2>&1 &
pids="$pids $!"
python3 - "$work/notify.sock" >notify.log <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
start = time.monotonic()
while True:
    data = s.recv(4096).decode(errors="replace")
    for line in data.splitlines():
        print("%.1f %s" % (time.monotonic() - start, line), flush=True)
PY
pids="$pids $!"
sleep 1
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n[Network]\nPollInterval=2\nPollTimeout=5\n' >raidmon.ini
NOTIFY_SOCKET=$work/notify.sock WATCHDOG_USEC=4000000 \
    "$ctl" --ini raidmon.ini monitor --add 127.0.179.1 >out 2>err &
ctlpid=$!
sleep "$seconds"
start=$(date +%s%N)
kill -TERM "$ctlpid"
wait "$ctlpid" || true
took=$((($(date +%s%N) - start) / 1000000))
echo "events:"
sed 's/^/  /' out
echo "peer: $(cat peer.log)"
awk -v after="$after" '
    / WATCHDOG=1/ { n++; if ($1 + 0 > after + 1) late++; if (last != "" && $1 - last > gap) gap = $1 - last; last = $1 }
    END { printf "watchdog pings: %d, %d of them after the drip began; longest gap %.1f s; last at %.1f s\n", n, late, gap, last }' notify.log
grep -h "stuck\|pings stop" err notify.log || echo "no stall warning"
echo "SIGTERM to exit: $took ms"
