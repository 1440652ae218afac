#!/usr/bin/env bash
# Usage: report_controller_against_sim.sh RAIDMONCTL RAIDSIM
# The report of one controller of a simulated dual-controller subsystem: that controller's
# data, its name in the file name, the mail's attachment and the Source line; two different
# controllers named at once are a usage error.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim <<'JSON'
{
 "timeScale": 1, "broadcast": false,
 "subsystems": [{
  "address": "127.0.62.29", "model": "QEL-8062",
  "sysInfo": {"family": 2, "devicePorts": 4, "raidSetLimit": 2, "volumeSetLimit": 4,
              "eventCapacity": 16},
  "controllers": [{"sysInfo": {"serial": "Y29A"}}, {"sysInfo": {"serial": "Y29B"}}]
 }]
}
JSON
cd "$work"
export RAIDMON_PASSWORD=
# The second controller named by --controller on its bare address (its display name takes the
# same way to the port, tested with status), mailed: the file and the attachment carry its name.
start_sink 127.0.62.29 2526
printf '[SMTP]\nServer=127.0.62.29\nPort=2526\nSenderAddr=raidmon@example.test\n[EVENT]\nNotifyType=1\n' \
    >mail.ini
"$ctl" book mail add admin@example.test >/dev/null
"$ctl" --ini mail.ini --timeout 2 report 127.0.62.29 --controller 2 --mail >path
check path '^127\.0\.62\.29_Controller02-000\.log$'
file=$(cat path)
check "$file" '^Source: 127\.0\.62\.29:Controller#02'
check "$file" 'Y29B'
! grep -q 'Y29A' "$file"
check mails 'filename=127\.0\.62\.29_Controller02-000\.log'
code=0
"$ctl" --ini none.ini --timeout 2 report 127.0.62.29:Controller02 --controller 1 2>err || code=$?
[ "$code" -eq 2 ] || { echo "exit $code, expected 2" >&2; exit 1; }
check err 'name different controllers'
echo "report of one controller: ok"
