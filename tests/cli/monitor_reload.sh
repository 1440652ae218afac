#!/usr/bin/env bash
# Usage: monitor_reload.sh RAIDMONCTL RAIDSIM
# A running `raidmonctl monitor` and the administrator's edits: SIGHUP applies an edited
# PollInterval and notification gate without a restart, with one log line; SIGTERM ends the run
# without writing the ini file.
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
address=127.0.67.1
start_sim <<JSON
{"timeScale": 1, "broadcast": false,
 "subsystems": [{"address": "$address", "sysInfo": {"serial": "S671", "devicePorts": 2},
                 "devices": [{"port": 0, "state": "failed"}, {"port": 1, "state": "free"}]}]}
JSON
cd "$work"
fail() { echo "$1" >&2; for f in out err; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }
wait_for() { wait_grep "$@" || fail "no '$2' in $1 within $3 s"; } # FILE PATTERN SECONDS
polls() { grep -c 'Polling status' trace.log || true; }

# The administrator's file, with a comment that a rewrite would lose.
cat >raidmon.ini <<'INI'
; edited by hand
[Network]
PollInterval=3600
PollTimeout=1
PollRetries=1
[EVENT]
EnableNotify=N
NotifyType=1
INI
"$ctl" --ini raidmon.ini --trace trace.log monitor --add "$address" >out 2>err &
ctlpid=$!
pids+=("$ctlpid")
# The failed device is an event while notifications are off.
wait_for out "$address IDE Channel # 1  Device Failed" 20
sleep 1
before=$(polls)
grep -q 'No SMTP Server' err && fail "a notification passed the closed gate"

# Notifications on (alarm mail without a server: a message says so), a poll every second.
sed -i -e 's/^PollInterval=3600/PollInterval=1/' -e 's/^EnableNotify=N/EnableNotify=Y/' raidmon.ini
cp raidmon.ini edited.ini
kill -HUP "$ctlpid"
wait_for out 'Settings and data files read again: 0 subsystems added, 0 removed' 10
sleep 3
after=$(polls)
[ "$after" -ge $((before + 3)) ] || fail "polls: $before before SIGHUP, $after 3 s after"
simctl silent target="$address" >/dev/null
wait_for out "$address Device Down" 10
wait_for err 'No SMTP Server Found' 10
[ "$(grep -c 'read again' Log.log)" -eq 1 ] || fail "not one log line for the reload"

# Files that cannot be used are named with the reason, as at the start, and the reload says so
# in its line instead of reporting success.
mv raidmon.ini good.ini
mkfifo raidmon.ini Mail.dat
printf 'short' >AgentInfo.dat
kill -HUP "$ctlpid"
wait_for out 'read again: 0 subsystems added, 0 removed; 3 files could not be read' 10
wait_for err "^raidmonctl: $work/raidmon.ini: not a regular file; not read$" 5
wait_for err '^raidmonctl: Mail.dat: not a regular file; not read$' 5
wait_for err '^raidmonctl: AgentInfo.dat: ends with 5 bytes of an incomplete record' 5
rm raidmon.ini Mail.dat
mv good.ini raidmon.ini

kill -TERM "$ctlpid"
wait "$ctlpid"
cmp -s raidmon.ini edited.ini || { diff edited.ini raidmon.ini >&2; fail "the ini was written"; }
grep -q '^agent 127\.0\.67\.1 state=' out || fail "no summary line"
