#!/usr/bin/env bash
# Usage: metrics_with_prometheus.sh RAIDMONCTL RAIDSIM
# Serves the metrics of `raidmonctl monitor` (endpoint from [Metrics] Listen=) against the
# simulator, checks a scrape with promtool, has a real Prometheus scrape it every second and sees
# a failed device (the subsystem's state and the device's), then the subsystem falling silent,
# reach its query API.  The subsystem's description (saved, then changed and read again on
# SIGHUP) labels every line.  The first scrape waits for the readings of the first poll: raid set,
# volume set and device states, sensor values and alarms, the poll histogram.
# Exit 77 (skipped) when Prometheus is not installed.
set -euo pipefail
ctl=$1 sim=$2
command -v prometheus >/dev/null && command -v promtool >/dev/null || {
    echo "prometheus is not installed: skipped"
    exit 77
}
. "$(dirname "$0")/harness.sh"
metrics=127.0.64.1:9464 prom=127.0.64.2:9090

start_sim "$here/check_scenario.json"

# The endpoint comes from the ini file's [Metrics] Listen= here (the option does the same).
# Alarm mails on, without a server: each one is a failed notification.
printf '[Metrics]\nListen=%s\n[EVENT]\nEnableNotify=Y\nNotifyType=1\n' "$metrics" >"$work/raidmon.ini"
# The subsystem is saved with a description that needs escaping in a label value.
"$ctl" --ini "$work/raidmon.ini" --data-dir "$work" agents add 127.0.63.1 \
    --description 'Rack "A" \ 7' >/dev/null
"$ctl" --ini "$work/raidmon.ini" --data-dir "$work" monitor \
    >"$work/monitor.out" 2>"$work/monitor.err" &
monitor=$!
pids+=($monitor)
# Waits until a scrape holds the line $1 (as it stands), the scrape in $work/scrape.
wait_line() {
    for _ in $(seq 150); do
        curl -sf "http://$metrics/metrics" >"$work/scrape" && grep -qxF "$1" "$work/scrape" && return 0
        sleep 0.2
    done
    echo "no scrape holds: $1" >&2; cat "$work/scrape" "$work/monitor.err" >&2; return 1
}
labels='subsystem="127.0.63.1",serial="Y631",description="Rack \"A\" \\ 7"'
wait_line "raidmon_device_state{$labels,device=\"3\"} 2"
promtool check metrics <"$work/scrape"
for line in "raidmon_raid_set_state{$labels,raid_set=\"0\",name=\"Raid Set # 000\"} 1" \
    "raidmon_volume_set_state{$labels,volume_set=\"0\",name=\"DATA\"} 1" \
    "raidmon_temperature_celsius{$labels,sensor=\"Controller\"} 41" \
    "raidmon_fan_rpm{$labels,sensor=\"Fan#1\"} 3200" \
    "raidmon_voltage_volts{$labels,sensor=\"+12.00V\"} 12.1" \
    "raidmon_battery_ratio{$labels,sensor=\"Battery\"} 0.96" \
    "raidmon_sensor_alarm{$labels,kind=\"power\",sensor=\"Power#1\"} 0" \
    "raidmon_notifications_failed_total{channel=\"messenger\"} 0"; do
    grep -qxF "$line" "$work/scrape" || { echo "missing: $line" >&2; cat "$work/scrape" >&2; exit 1; }
done
# The monitor has no limit for a temperature of this family: no alarm series for one.
if grep -F 'kind="temperature"' "$work/scrape" >&2; then echo "a temperature alarm without a rule" >&2; exit 1; fi
for family in raidmon_poll_duration_seconds_count raidmon_last_successful_poll_timestamp_seconds; do
    grep -qF "$family{$labels} " "$work/scrape" || { echo "missing: $family" >&2; exit 1; }
done

# Saved again with another description and read again on SIGHUP: every line follows.
"$ctl" --ini "$work/raidmon.ini" --data-dir "$work" agents add 127.0.63.1 \
    --description 'Rack B' >/dev/null
kill -HUP "$monitor"
wait_line "raidmon_subsystem_up{subsystem=\"127.0.63.1\",serial=\"Y631\",description=\"Rack B\"} 1"
if grep -F 'Rack \"A' "$work/scrape" >&2; then echo "the old description is still shown" >&2; exit 1; fi

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: raidmon
    static_configs:
      - targets: ['$metrics']
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="$prom" >"$work/prometheus.log" 2>&1 &
pids+=($!)

# The value of a query (by default raidmon_subsystem_state of the simulated subsystem) in the
# query API, or nothing.
subsystem_state='raidmon_subsystem_state{subsystem="127.0.63.1"}'
state() {
    curl -sf "http://$prom/api/v1/query" --data-urlencode "query=${1:-$subsystem_state}" |
        python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")' \
        2>/dev/null || true
}
wait_state() {
    for _ in $(seq 120); do
        [ "$(state "${2:-}")" = "$1" ] && return 0
        sleep 0.5
    done
    echo "Prometheus never showed ${2:-state} $1 (last: '$(state "${2:-}")')" >&2
    tail -5 "$work/prometheus.log" >&2
    return 1
}
wait_state 1
simctl failDevice target=127.0.63.1 device=2 >/dev/null
wait_state 3
wait_state 6 'raidmon_device_state{subsystem="127.0.63.1",device="3"}'
# A subsystem that falls silent is down.
simctl silent target=127.0.63.1 >/dev/null
wait_state 4
# The alarm mails had no server to go to: failed notifications of the mail channel.
for _ in $(seq 50); do
    curl -sf "http://$metrics/metrics" | grep -q '^raidmon_notifications_failed_total{channel="mail"} [1-9]' && break
    sleep 0.2
done
curl -sf "http://$metrics/metrics" | grep -q '^raidmon_notifications_failed_total{channel="mail"} [1-9]' || {
    echo "no failed mail counted" >&2; grep -i smtp "$work/monitor.err" >&2; exit 1
}
echo "metrics with Prometheus: ok"
