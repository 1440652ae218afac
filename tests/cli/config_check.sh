#!/usr/bin/env bash
# Usage: config_check.sh RAIDMONCTL
# `raidmonctl config check` names each problem of an ini file with its line and what is used
# instead, and exits 1; a clean file exits 0.  monitor logs the same lines as warnings at its
# start and again when SIGHUP reads the file anew, and runs on.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/harness.sh"
cd "$work"
mkdir data
cat >typo.ini <<'INI'
; an administrator's first try
[Metrics]
Lisen=9464
[Network]
PollInterval=abc
PollTimeout=99999
[Bogus]
Key=1
INI
expected="$work/typo.ini:3: unknown key Lisen in [Metrics] (did you mean Listen?); it is ignored
$work/typo.ini:5: PollInterval=abc is not a whole number; using 1
$work/typo.ini:6: PollTimeout=99999 is outside 1..240; using 240
$work/typo.ini:7: unknown section [Bogus]; its keys are ignored"

code=0
"$ctl" --ini typo.ini config check >out 2>err || code=$?
[ "$code" -eq 1 ] || { echo "config check: exit $code, expected 1" >&2; cat out err >&2; exit 1; }
[ "$(cat out)" = "$expected" ] || { echo "config check printed:" >&2; cat out >&2; exit 1; }
check err "^raidmonctl: 4 problems in $work/typo.ini\$"

printf '[Network]\nPollInterval=5\n[EVENT]\nEnableNotify=Y\nNotifyType=1\n' >clean.ini
"$ctl" --ini clean.ini config check >out
[ "$(cat out)" = "$work/clean.ini: no problems" ] || { cat out >&2; exit 1; }

# The monitor: the same lines as warnings at the start, and the run goes on.
code=0
"$ctl" --ini typo.ini --data-dir data monitor >out 2>err || code=$?
[ "$code" -eq 1 ] || { echo "monitor: exit $code, expected 1 (nothing to monitor)" >&2; exit 1; }
[ "$(grep -F "$work/typo.ini:" err | sed 's/^raidmonctl: //')" = "$expected" ] ||
    { echo "monitor warned:" >&2; cat err >&2; exit 1; }
check err 'no subsystem to monitor'

# ... and again on SIGHUP, when the file read anew has problems.
cp clean.ini live.ini
"$ctl" --ini live.ini --data-dir data --timeout 1 monitor --add 127.0.93.1 >out 2>err &
pid=$!
pids+=("$pid")
wait_grep out ' 127\.0\.93\.1 Device Down$' 30 || { echo "the monitor never ran" >&2; cat out err >&2; exit 1; }
if grep -q 'live.ini:' err; then echo "a clean file warned:" >&2; cat err >&2; exit 1; fi
cp typo.ini live.ini
kill -HUP "$pid"
wait_grep err "live.ini:7: unknown section \\[Bogus\\]" 30 || { cat err >&2; exit 1; }
kill -0 "$pid" # still running
kill -TERM "$pid"
wait "$pid"
[ "$(grep -c 'live.ini:' err)" -eq 4 ] || { cat err >&2; exit 1; }
echo "config check: ok"
