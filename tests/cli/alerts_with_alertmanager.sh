#!/usr/bin/env bash
# Usage: alerts_with_alertmanager.sh RAIDMONCTL RAIDSIM
# Two `raidmonctl monitor` runs watch the same simulated subsystem and push their alerts
# ([Alertmanager] URL=) to a real Alertmanager, whose webhook receiver is a small HTTP sink
# here.  The subsystem falling silent must give one firing notification and its return one
# resolved notification: the two monitors' alerts are the same alert.
# Exit 77 (skipped) when Alertmanager is not installed.
set -euo pipefail
# The waits below are generous on purpose: on a busy machine (a whole test run beside builds)
# the sanitized monitors take several seconds to revive and read the subsystem again.  They
# only bound the run; each ends as soon as what it waits for is there.
ctl=$1 sim=$2
am_bin=$(command -v prometheus-alertmanager || command -v alertmanager || true)
[ -n "$am_bin" ] || { echo "prometheus-alertmanager is not installed: skipped"; exit 77; }
. "$(dirname "$0")/harness.sh"
subsystem=127.0.92.1 am=127.0.92.2:9093 sink=127.0.92.3:9099
fail() {
    echo "$1 (after ${SECONDS}s)" >&2
    for f in "$work"/monitor*.out "$work"/monitor*.err "$work/am.log" "$work/notifications"; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }
    done
    exit 1
}

start_sim "$here/alerts_scenario.json"

# The sink: one line per notification, the body as it came.
python3 - "$sink" "$work/notifications" >"$work/sink.log" 2>&1 <<'PY' &
import http.server, sys
host, port = sys.argv[1].split(":")
class Sink(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(sys.argv[2], "ab") as out:
            out.write(body.replace(b"\n", b" ") + b"\n")
        self.send_response(200)
        self.end_headers()
http.server.HTTPServer((host, int(port)), Sink).serve_forever()
PY
pids+=($!)

cat >"$work/alertmanager.yml" <<YAML
route:
  receiver: sink
  group_by: ['alertname', 'subsystem']
  group_wait: 1s
  group_interval: 2s
  repeat_interval: 1h
receivers:
  - name: sink
    webhook_configs:
      - url: http://$sink/
        send_resolved: true
YAML
# No cluster port: this one runs alone, on loopback only.
"$am_bin" --config.file="$work/alertmanager.yml" --storage.path="$work/am" \
    --web.listen-address="$am" --cluster.listen-address= >"$work/am.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do curl -sf "http://$am/-/ready" >/dev/null && break; sleep 0.2; done
curl -sf "http://$am/-/ready" >/dev/null || fail "Alertmanager did not start"

for n in 1 2; do
    mkdir "$work/m$n"
    printf '[Network]\nPollInterval=1\nPollTimeout=1\nPollRetries=1\n[Alertmanager]\nURL=http://%s\n' \
        "$am" >"$work/m$n/raidmon.ini"
    "$ctl" --ini "$work/m$n/raidmon.ini" --data-dir "$work/m$n" --timeout 1 monitor \
        --add "$subsystem" --metrics "127.0.92.1$n:9464" \
        >"$work/monitor$n.out" 2>"$work/monitor$n.err" &
    pids+=($!)
done

# The notifications of the down alert: their statuses in order, one a line.
down_notifications() {
    [ -f "$work/notifications" ] || return 0
    python3 -c '
import json, sys
for line in open(sys.argv[1]):
    body = json.loads(line)
    if body["groupLabels"].get("alertname") == "RaidSubsystemDown":
        print(body["status"])' "$work/notifications"
}
wait_notifications() { # WANTED SECONDS
    for _ in $(seq $(($2 * 5))); do
        [ "$(down_notifications | tr '\n' ' ')" = "$1" ] && return 0
        sleep 0.2
    done
    fail "down notifications: '$(down_notifications | tr '\n' ' ')', not '$1'"
}

# Both monitors have polled the subsystem (and know its serial number) before it falls silent.
polled="raidmon_last_successful_poll_timestamp_seconds{subsystem=\"$subsystem\",serial=\"Y921\","
for n in 1 2; do
    for _ in $(seq 300); do
        curl -sf "http://127.0.92.1$n:9464/metrics" | grep -qF "$polled" && break
        sleep 0.2
    done
    curl -sf "http://127.0.92.1$n:9464/metrics" | grep -qF "$polled" || fail "monitor $n never polled"
done
simctl silent target="$subsystem" >/dev/null
for n in 1 2; do
    wait_grep "$work/monitor$n.out" "Device Down" 60 || fail "monitor $n never saw the subsystem down"
done
wait_notifications "firing " 60
simctl back target="$subsystem" >/dev/null
wait_notifications "firing resolved " 60
# Room for a second notification that must not come (two group intervals).
sleep 5
wait_notifications "firing resolved " 1
# Both monitors did push it: Alertmanager made one alert of their two.
received=$(curl -sf "http://$am/metrics" |
    sed -n 's/^alertmanager_alerts_received_total{status="firing",version="v2"} //p')
[ "${received:-0}" -ge 2 ] || fail "Alertmanager received $received firing alerts, not 2 or more"
labels=$(head -1 "$work/notifications" | python3 -c '
import json, sys
alert = json.load(sys.stdin)["alerts"][0]
labels = alert["labels"]
print(labels["alertname"], labels["subsystem"], labels["serial"], labels["severity"],
      "description" in labels, alert["annotations"].get("subsystem_description"))')
# The subsystem's description (its controller name when added by --add) is an annotation, as
# the metrics' label shows it.
description=$(curl -sf "http://127.0.92.11:9464/metrics" |
    sed -n 's/^raidmon_subsystem_up{.*,description="\([^"]*\)"} .*/\1/p')
[ -n "$description" ] || fail "no description label in the metrics"
[ "$labels" = "RaidSubsystemDown $subsystem Y921 critical False $description" ] ||
    fail "labels: $labels"
echo "alerts with Alertmanager: ok"
