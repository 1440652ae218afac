#!/usr/bin/env bash
# Usage: monitor_against_sim.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl monitor` against the simulator: event lines on stdout in the log-file form,
# the per-agent summary at the end, AgentInfo.dat written and re-read by the next run, a run
# ended by SIGTERM like the confirmed exit, and --json-lines with a controller added by its
# display name.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{
  "timeScale": 1, "broadcast": false,
  "subsystems": [
    {"address": "127.0.66.1", "sysInfo": {"serial": "S661", "devicePorts": 2},
     "devices": [{"port": 0, "state": "failed"}, {"port": 1, "state": "free"}]},
    {"address": "127.0.86.4", "sysInfo": {"devicePorts": 1},
     "controllers": [{"sysInfo": {"serial": "M864A"}}, {"sysInfo": {"serial": "M864B"}}]}
  ]
}
JSON
cd "$work"
printf '[General]\nSaveIpList=1\nLogfilepath=Log.log\n' >raidmon.ini
cp raidmon.ini written.ini

# A two-controller subsystem named by a controller's port and by its address: one agent per
# controller, each under its own name.
"$ctl" --ini raidmon.ini monitor --save --add 127.0.66.1 --add 127.0.86.4:7891 --add 127.0.86.4 \
    --for 5 >out1 2>err1
check out1 '^[0-9]+/[0-9]+/[0-9]+  [0-9]+:[0-9]+:[0-9]+ 127\.0\.66\.1 IDE Channel # 1  Device Failed $'
check out1 '^agent 127\.0\.66\.1 state=Error errors=1 warnings=0$'
check out1 '^agent 127\.0\.86\.4:Controller01 state=Normal'
check out1 '^agent 127\.0\.86\.4:Controller02 state=Normal'
[ "$(grep -c '^agent ' out1)" -eq 3 ]
[ "$(tail -n 1 out1 | cut -c1-6)" = "agent " ]
[ "$(stat -c %s AgentInfo.dat)" -eq 1560 ]
check Log.log 'Application exit'

# The next run adds the saved agent by itself; SIGTERM ends it like the confirmed exit.
"$ctl" --ini raidmon.ini monitor >out2 2>err2 &
ctlpid=$!
pids+=("$ctlpid")
wait_grep out2 'Device Failed' 10 || true
kill -TERM "$ctlpid"
wait "$ctlpid"
check out2 '127\.0\.66\.1 IDE Channel # 1  Device Failed $'
check out2 '^agent 127\.0\.66\.1 state=Error errors=1 warnings=0$'
check out2 '^agent 127\.0\.86\.4:Controller01 '
check out2 '^agent 127\.0\.86\.4:Controller02 '
[ "$(grep -c '^agent ' out2)" -eq 3 ]
[ "$(grep -c 'Application exit' Log.log)" -eq 2 ]
cmp raidmon.ini written.ini # the run changed no setting: the file is as written
[ ! -s err2 ] || { cat err2 >&2; exit 1; }

# --json-lines: every line one JSON object.  A controller named by its display name brings its
# subsystem's agents, as its port does.
rm AgentInfo.dat
"$ctl" --ini raidmon.ini monitor --json-lines --add 127.0.66.1 --add 127.0.86.4:Controller02 \
    --for 4 >out3 2>err3
python3 - out3 <<'PY'
import json, re, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
events = [l for l in lines if "time" in l]
failed = [e for e in events if e["source"] == "127.0.66.1"]
assert failed, lines
event = failed[0]
assert list(event) == ["time", "level", "levelCode", "source", "text"], event
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", event["time"]), event
assert (event["level"], event["levelCode"]) == ("urgent", 1), event
assert event["text"] == "IDE Channel # 1  Device Failed ", event
summaries = {l["agent"]: l for l in lines if "agent" in l}
assert sorted(summaries) == ["127.0.66.1", "127.0.86.4:Controller01",
                             "127.0.86.4:Controller02"], summaries
assert (summaries["127.0.66.1"]["state"], summaries["127.0.66.1"]["errors"]) == ("Error", 1)
assert all(set(l) in ({"time", "level", "levelCode", "source", "text"},
                      {"agent", "state", "errors", "warnings"}) for l in lines), lines
PY
