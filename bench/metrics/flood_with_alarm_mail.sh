#!/usr/bin/env bash
# Usage: bench/metrics/flood_with_alarm_mail.sh RAIDMONCTL RAIDSIM [CONNECTIONS]
# The metrics port of `raidmonctl monitor` under a flood of idle connections (3,000 by default)
# while the monitor runs with `ulimit -n 1024` and a device of a simulated subsystem fails: the
# alarm mails must reach a local SMTP sink as without the flood.  Prints the mails delivered,
# the scrapes served (one a second for 30 s), the most descriptors the monitor held, then the
# RSS around a 1 MB gzip POST and the time SIGTERM takes with 8 slow clients connected.
set -euo pipefail
ctl=$(realpath "$1") sim=$(realpath "$2") connections=${3:-3000}
. "$(dirname "$0")/../../tests/cli/harness.sh"
host=127.0.95.10 port=9464
hostile() { python3 "$here/hostile_http.py" "$host" "$port" "$@"; }

# The healthy subsystem of the check scenario, at an address of its own.
python3 - "$here/check_scenario.json" <<'PY' | start_sim
import json, sys
scenario = json.load(open(sys.argv[1]))
subsystem = scenario["subsystems"][0]
subsystem["address"] = "127.0.95.1"
print(json.dumps({"timeScale": 1, "broadcast": False, "subsystems": [subsystem]}))
PY
start_sink 127.0.95.20 2525
cd "$work"
printf '[Metrics]\nListen=%s:%s\n[SMTP]\nServer=127.0.95.20\nPort=2525\nSenderAddr=raidmon@example.test\n[EVENT]\nEnableNotify=Y\nNotifyType=1\n' \
    "$host" "$port" >raidmon.ini
"$ctl" --ini raidmon.ini --data-dir . book mail add admin@example.test >/dev/null
"$ctl" --ini raidmon.ini --data-dir . agents add 127.0.95.1 >/dev/null
(ulimit -n 1024 && exec "$ctl" --ini raidmon.ini --data-dir . monitor >monitor.out 2>monitor.err) &
monitor=$!
pids+=($monitor)
for _ in $(seq 100); do
    curl -sf "http://$host:$port/metrics" | grep -q '^raidmon_subsystem_up{subsystem="127.0.95.1".*} 1' && break
    sleep 0.2
done

(ulimit -n 20000 && exec python3 "$here/hostile_http.py" "$host" "$port" idle "$connections") >idle.out &
pids+=($!)
wait_grep idle.out '^closed' 60
echo "flood: $(tr '\n' ' ' <idle.out)"
simctl failDevice target=127.0.95.1 device=2 >/dev/null
served=0 most=0
for _ in $(seq 30); do
    curl -sf -m 10 "http://$host:$port/metrics" >/dev/null && served=$((served + 1))
    held=$(ls "/proc/$monitor/fd" | wc -l)
    [ "$held" -gt "$most" ] && most=$held
    sleep 1
done
mails=$(grep -c '^RCPT TO admin@example.test' mails 2>/dev/null || true)
echo "alarm mails delivered during the flood: ${mails:-0}"
echo "scrapes served during the flood: $served of 30"
echo "most descriptors held by the monitor: $most (limit 1024)"
grep -i "given up\|too many" monitor.err | head -3 || true

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$monitor/status"; }
before=$(rss)
answer=$(hostile post-gzip)
echo "1 MB gzip POST: '$answer', RSS $before kB -> $(rss) kB"

python3 "$here/hostile_http.py" "$host" "$port" slow 8 >"slow.out" &
pids+=($!)
wait_grep slow.out '^ready' 10
sleep 1
start=$(date +%s%N)
kill -TERM "$monitor"
wait "$monitor" || true
echo "SIGTERM with 8 slow clients: $((($(date +%s%N) - start) / 1000000)) ms"
