#!/usr/bin/env bash
# Usage: discover_in_namespace.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl discover` against simulated subsystems that answer broadcasts.  It sends to
# 255.255.255.255, so it must run inside a network namespace of its own (`unshare -n`); the
# test command sets that up and RAIDMON_NETNS.
set -euo pipefail
[ -n "${RAIDMON_NETNS:-}" ] || { echo "needs a network namespace of its own" >&2; exit 1; }
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{
  "timeScale": 1,
  "subsystems": [
    {"address": "127.0.67.1", "sysInfo": {"serial": "S671", "controllerName": "QEL-671"}},
    {"address": "127.0.67.2", "port": 7891, "webPort": 81, "controllers": [
      {"sysInfo": {"serial": "S672A", "controllerName": "CTRL-A"}},
      {"sysInfo": {"serial": "S672B", "controllerName": "CTRL-B"}}]}
  ]
}
JSON
cd "$work"
"$ctl" --ini none.ini --timeout 1 discover --subnet 127.0.0.0/255.0.0.0 | sort >out
printf '127.0.67.1\tS671\tQEL-671\n127.0.67.2:Controller01\tS672A\tCTRL-A\n127.0.67.2:Controller02\tS672B\tCTRL-B\n' >expected
diff expected out
[ ! -e AgentInfo.dat ]
