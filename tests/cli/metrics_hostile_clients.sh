#!/usr/bin/env bash
# Usage: metrics_hostile_clients.sh RAIDMONCTL RAIDSIM
# The metrics port of `raidmonctl monitor` against hostile local clients (hostile_http.py) and a
# controller whose serial number is no UTF-8 and holds CR LF:
#   - the page stays valid for promtool and lists the healthy subsystem beside the hostile one,
#     its serial read in the code page with the control characters escaped;
#   - a POST announcing a 1 MB gzip body is answered 413 and closed before the body is sent,
#     and a whole one leaves the memory as it was;
#   - a flood of idle connections holds at most the limit of descriptors, the rest are closed at
#     once, and scrapes are served again once the idle ones time out;
#   - eight clients sending a request a byte at a time do not keep a scrape from being served;
#   - SIGTERM with all of them connected ends the run at once.
# Exit 77 (skipped) when promtool is not installed.
set -euo pipefail
ctl=$1 sim=$2
command -v promtool >/dev/null || { echo "promtool is not installed: skipped"; exit 77; }
. "$(dirname "$0")/harness.sh"
host=127.0.94.10 port=9464
metrics=$host:$port
# Each client runs as a process of its own (started directly, so that the end kills it).
hostile() { python3 "$here/hostile_http.py" "$host" "$port" "$@"; }
fail() { echo "$*" >&2; tail -20 "$work/monitor.err" >&2; exit 1; }

start_sim <<'JSON'
{
  "timeScale": 1, "broadcast": false,
  "subsystems": [
    {"address": "127.0.94.1", "sysInfo": {"serial": "S941"}},
    {"address": "127.0.94.2",
     "sysInfo": {"serial": ["<b>S&N</b>", 180, 250, "\r\n"], "controllerName": ["ctl", 233, "\r"]}}
  ]
}
JSON
printf '[Metrics]\nListen=%s\n' "$metrics" >"$work/raidmon.ini"
for address in 127.0.94.1 127.0.94.2; do
    "$ctl" --ini "$work/raidmon.ini" --data-dir "$work" agents add "$address" >/dev/null
done
"$ctl" --ini "$work/raidmon.ini" --data-dir "$work" monitor \
    >"$work/monitor.out" 2>"$work/monitor.err" &
monitor=$!
pids+=($monitor)

# The hostile serial and controller name (the description): read as Latin-1 (the configured
# language), CR as the visible text \x0D (an escaped backslash), LF escaped.
hostile_labels='subsystem="127.0.94.2",serial="<b>S&N</b>´ú\\x0D\n",description="ctlé\\x0D"'
healthy_labels='subsystem="127.0.94.1",serial="S941",description="raidsim"'
for _ in $(seq 150); do
    curl -sf "http://$metrics/metrics" >"$work/scrape" &&
        grep -qxF "raidmon_subsystem_up{$hostile_labels} 1" "$work/scrape" &&
        grep -qxF "raidmon_subsystem_up{$healthy_labels} 1" "$work/scrape" && break
    sleep 0.2
done
grep -qxF "raidmon_subsystem_up{$healthy_labels} 1" "$work/scrape" || {
    cat "$work/scrape" >&2; fail "the healthy subsystem is not on the page"
}
grep -qxF "raidmon_subsystem_up{$hostile_labels} 1" "$work/scrape" || {
    grep 'subsystem="127.0.94.2"' "$work/scrape" | head -3 | od -c | head >&2
    fail "the hostile subsystem is not on the page as expected"
}
promtool check metrics <"$work/scrape" || fail "promtool refuses the page"

# A body is refused before it is sent, and the connection closed.
hostile head-gzip >"$work/head-gzip"
[ "$(cat "$work/head-gzip")" = "$(printf 'HTTP/1.1 413 Payload Too Large\nclosed')" ] || {
    cat "$work/head-gzip" >&2; fail "a POST announcing a body was not refused at once"
}
# A whole gzip body of a gigabyte inflated: refused, and the memory stays as it was.
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$monitor/status"; }
before=$(rss)
hostile post-gzip >"$work/post-gzip"
grep -q '^HTTP/1.1 413 ' "$work/post-gzip" || { cat "$work/post-gzip" >&2; fail "no 413 for a gzip POST"; }
after=$(rss)
echo "RSS around a 1 MB gzip POST: $before kB -> $after kB"
[ $((after - before)) -lt 51200 ] || fail "RSS grew from $before kB to $after kB"

# A flood of idle connections: at most the limit stays open, the others are closed at once.
descriptors() { ls "/proc/$monitor/fd" | wc -l; }
base=$(descriptors)
python3 "$here/hostile_http.py" "$host" "$port" idle 300 >"$work/idle" &
pids+=($!)
wait_grep "$work/idle" '^closed' 20 || fail "the idle clients never connected"
held=$(descriptors)
echo "descriptors: $base before the flood, $held during it; $(tr '\n' ' ' <"$work/idle")"
[ "$held" -le $((base + 64 + 2)) ] || fail "the flood holds $held descriptors (from $base)"
closed=$(sed -n 's/^closed //p' "$work/idle")
[ "$closed" -ge 200 ] || fail "only $closed of 300 idle connections were closed at once"
# Eight slow clients, reconnecting as they are cut; scrapes are served meanwhile (the idle ones
# time out within seconds).
python3 "$here/hostile_http.py" "$host" "$port" slow 8 >"$work/slow" &
pids+=($!)
wait_grep "$work/slow" '^ready' 10 || fail "the slow clients never connected"
scraped=
for _ in $(seq 40); do
    curl -sf -m 10 "http://$metrics/metrics" >"$work/scrape" && { scraped=1; break; }
    sleep 0.5
done
[ -n "$scraped" ] || fail "no scrape was served with slow clients connected"
grep -qxF "raidmon_subsystem_up{$healthy_labels} 1" "$work/scrape" || fail "a scrape without the healthy subsystem"

# SIGTERM with the slow and idle clients connected: the run ends at once (it waited for the
# clients before, for more than a minute).
python3 "$here/hostile_http.py" "$host" "$port" idle 100 >"$work/idle2" &
pids+=($!)
wait_grep "$work/idle2" '^closed' 20 || fail "the second idle clients never connected"
start=$(date +%s%N)
kill -TERM "$monitor"
for _ in $(seq 80); do kill -0 "$monitor" 2>/dev/null || break; sleep 0.1; done
kill -0 "$monitor" 2>/dev/null && fail "SIGTERM with slow clients connected: still running after 8 s"
wait "$monitor" || fail "the monitor ended with status $?"
echo "SIGTERM with slow clients connected: ended after $((($(date +%s%N) - start) / 1000000)) ms"
echo "metrics against hostile clients: ok"
