#!/usr/bin/env bash
# Usage: bench/discovery/monitor_load.sh BUILD_DIR [AGENTS] [SECONDS]
# Runs `raidmonctl monitor` on AGENTS (1000) simulated subsystems at PollInterval 1, the agents
# coming from a saved AgentInfo.dat, and reports raidmonctl's CPU share of one core and its
# resident memory over SECONDS (30) of steady polling, then one detection time each for a
# subsystem falling silent ("Device Down") and for a controller event.  Build with
# -DCMAKE_BUILD_TYPE=Release for meaningful figures.  Loopback only: 127.10.0.0/16.
set -euo pipefail
build=$1 agents=${2:-1000} seconds=${3:-30}
ctl=$(realpath "$build/src/cli/raidmonctl") sim=$(realpath "$build/sim/raidsim")
work=$(mktemp -d)
python3 - "$work" "$agents" <<'PY'
import json, struct, sys
work, n = sys.argv[1], int(sys.argv[2])
addrs = ["127.10.%d.%d" % (i // 250, i % 250 + 1) for i in range(n)]
subs = [{"address": a, "sysInfo": {"serial": "B%05d" % i, "eventCapacity": 64}} for i, a in enumerate(addrs)]
json.dump({"timeScale": 1, "broadcast": False, "subsystems": subs}, open(work + "/scenario.json", "w"))
with open(work + "/AgentInfo.dat", "wb") as f:
    for a in addrs:
        f.write(struct.pack("<I", 0) + bytes(int(x) for x in a.split(".")) + bytes(512))
PY
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n[Network]\nPollInterval=1\nPollTimeout=1\n' >"$work/raidmon.ini"
"$sim" --scenario "$work/scenario.json" --control "$work/ctl.sock" >"$work/sim.log" 2>&1 &
simpid=$!
trap 'kill "$simpid" "${ctlpid:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q ready "$work/sim.log" && break; sleep 0.1; done
cd "$work"
start=$(date +%s.%N)
"$ctl" --ini raidmon.ini monitor >out 2>err &
ctlpid=$!
# Steady state: every agent attached and polling.
for _ in $(seq 600); do
    n=$(ls /proc/$ctlpid/task | wc -l)
    [ "$n" -ge "$agents" ] && break
    sleep 0.5
done
sleep 5
echo "threads: $(ls /proc/$ctlpid/task | wc -l), start-up $(echo "$(date +%s.%N) - $start" | bc) s"
# CPU time (user + system, all threads) of one process: raidmonctl's is the figure that counts;
# the simulator's is shown beside it, as the two share the machine.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$ctlpid"); s0=$(ticks "$simpid"); w0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks "$ctlpid"); s1=$(ticks "$simpid"); w1=$(date +%s.%N)
hz=$(getconf CLK_TCK)
echo "cpu: $(echo "scale=2; 100 * ($t1 - $t0) / $hz / ($w1 - $w0)" | bc) % of one core"
echo "raidsim cpu: $(echo "scale=2; 100 * ($s1 - $s0) / $hz / ($w1 - $w0)" | bc) % of one core"
echo "rss: $(awk '/VmRSS/ {print $2 " " $3}' /proc/$ctlpid/status)"
# Detection: a subsystem falls silent; a controller event is appended.
t=$(date +%s.%N); "$sim" ctl --control ctl.sock silent target=127.10.0.7 >/dev/null
until grep -q '127.10.0.7 Device Down' out; do sleep 0.05; done
echo "Device Down after $(echo "$(date +%s.%N) - $t" | bc) s"
t=$(date +%s.%N); "$sim" ctl --control ctl.sock event target=127.10.0.8 type=2 code=8 name=BENCH >/dev/null
until grep -q '127.10.0.8 BENCH Create Volume' out; do sleep 0.05; done
echo "controller event after $(echo "$(date +%s.%N) - $t" | bc) s"
kill -TERM "$ctlpid"; wait "$ctlpid" || true
echo "agents in the summary: $(grep -c '^agent ' out)"
