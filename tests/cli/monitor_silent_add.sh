#!/usr/bin/env bash
# Usage: monitor_silent_add.sh RAIDMONCTL RAIDSIM
# `raidmonctl monitor --add` of a subsystem that does not answer at start lists it as a Down
# agent and revives it, with its start-up checks, once it answers.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{
  "timeScale": 1, "broadcast": false,
  "subsystems": [
    {"address": "127.0.66.9", "sysInfo": {"serial": "S669", "devicePorts": 2},
     "devices": [{"port": 0, "state": "failed"}, {"port": 1, "state": "free"}]}
  ]
}
JSON
cd "$work"
printf '[General]\nLogfilepath=Log.log\n' >raidmon.ini

waitfor() {
    wait_grep "$1" "$2" 30 && return 0
    echo "never seen in $1: $2" >&2
    cat "$1" >&2
    exit 1
}

simctl silent target=127.0.66.9 >/dev/null
"$ctl" --ini raidmon.ini --timeout 1 monitor --add 127.0.66.9 >out1 2>err1 &
ctlpid=$!
pids+=("$ctlpid")
waitfor out1 ' 127\.0\.66\.9 Device Down$'
simctl back target=127.0.66.9 >/dev/null
waitfor out1 ' 127\.0\.66\.9 Device Revived$'
waitfor out1 ' 127\.0\.66\.9 IDE Channel # 1  Device Failed $'
kill -TERM "$ctlpid"
wait "$ctlpid"
check out1 '^agent 127\.0\.66\.9 state=Error errors=1 warnings=0$'
[ "$(grep -c '^agent ' out1)" -eq 1 ]
[ "$(grep -c 'Device Down' out1)" -eq 1 ]
if grep -q 'no subsystem to monitor' err1; then cat err1 >&2; exit 1; fi
