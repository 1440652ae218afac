#!/usr/bin/env bash
# Usage: bench/monitor/sigterm_unreachable.sh BUILD_DIR [AGENTS] [PollTimeout] [PollRetries] [WHEN]
# Runs `raidmonctl monitor` inside a network namespace of its own (`unshare -n`, loopback only)
# on AGENTS (100) saved agents at addresses without a route, so every request fails to be sent,
# lets the monitor threads poll for a while, then sends SIGTERM and reports how long the run
# took to end and whether AgentInfo.dat kept every entry.  WHEN=starting sends it 3 s into the
# start-up instead, while the saved agents are still being attached.  Needs root (for the
# namespace).  No traffic leaves the namespace.
set -euo pipefail
if [ "${RAIDMON_IN_NETNS:-}" != 1 ]; then
    exec unshare -n env RAIDMON_IN_NETNS=1 "$0" "$@"
fi
ip link set lo up
build=$1 agents=${2:-100} timeout=${3:-1} retries=${4:-1} when=${5:-running}
ctl=$(realpath "$build/src/cli/raidmonctl")
work=$(mktemp -d)
trap 'kill "${ctlpid:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
python3 - "$work" "$agents" <<'PY'
import struct, sys
work, n = sys.argv[1], int(sys.argv[2])
with open(work + "/AgentInfo.dat", "wb") as f:
    for i in range(n):
        a = "10.254.%d.%d" % (i // 250, i % 250 + 1)
        f.write(struct.pack("<I", 0) + bytes(int(x) for x in a.split(".")) + bytes(512))
PY
cp "$work/AgentInfo.dat" "$work/AgentInfo.before"
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n[Network]\nPollInterval=1\nPollTimeout=%d\nPollRetries=%d\n' \
    "$timeout" "$retries" >"$work/raidmon.ini"
cd "$work"
start=$(date +%s.%N)
"$ctl" --ini raidmon.ini monitor >out 2>err &
ctlpid=$!
if [ "$when" = starting ]; then
    sleep 3
else
    for _ in $(seq 1200); do
        [ "$(ls /proc/$ctlpid/task 2>/dev/null | wc -l)" -ge "$agents" ] && break
        sleep 0.1
    done
    echo "threads: $(ls /proc/$ctlpid/task | wc -l), start-up $(echo "$(date +%s.%N) - $start" | bc) s"
    sleep $((3 * timeout * (retries + 1)))
fi
echo "Device Down lines: $(grep -c 'Device Down' out || true)"
term=$(date +%s.%N)
kill -TERM "$ctlpid"
status=0
wait "$ctlpid" || status=$?
ctlpid=
echo "SIGTERM to exit: $(echo "$(date +%s.%N) - $term" | bc) s (exit status $status)"
echo "AgentInfo.dat after the run: $(($(stat -c %s AgentInfo.dat) / 520)) entries, $(cmp -s AgentInfo.dat AgentInfo.before && echo unchanged || echo changed)"
