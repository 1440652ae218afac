#!/usr/bin/env bash
# Usage: alertmanager_url_settings.sh RAIDMONCTL
# A bad [Alertmanager] URL= is refused naming the file, the key and the reason: at the start
# the run ends with exit 1 before it monitors anything (it used to run until its first alarm
# and die on it); read again on SIGHUP, it is said and the run goes on with what it had.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/harness.sh"
ini=$work/raidmon.ini
mkdir "$work/data"
settings() { # URL
    printf '[Network]\nPollInterval=1\nPollTimeout=1\nPollRetries=1\n[Alertmanager]\nURL=%s\n' \
        "$1" >"$ini"
}
# The subsystem never answers: a run that took the URL would push its down alert within seconds.
run() { exec "$ctl" --ini "$ini" --data-dir "$work/data" --timeout 1 monitor --add 127.0.92.51 "$@"; }

settings 'http://127.0.92.50:90930000000'
code=0
(run --for 15) >"$work/start.out" 2>"$work/start.err" || code=$?
[ "$code" -eq 1 ] || { echo "bad URL at the start: exit $code, not 1" >&2; cat "$work/start.err" >&2; exit 1; }
check "$work/start.err" \
    "raidmon\.ini: \[Alertmanager\] URL: Alertmanager URL 'http://127\.0\.92\.50:90930000000' has port '90930000000', not a number from 1 to 65535"

settings 'http://127.0.92.50:9093'
run >"$work/run.out" 2>"$work/run.err" &
pid=$!
pids+=("$pid")
# Its first log line: the signals are watched from here on.
wait_grep "$work/run.out" . 30 || { echo "the run never started" >&2; cat "$work/run.err" >&2; exit 1; }
settings 'http://admin:s3cret@127.0.92.50:84629'
kill -HUP "$pid"
wait_grep "$work/run.err" "URL: .*the pushing in use stays as it was" 30 ||
    { echo "the bad URL of the reload was not said" >&2; cat "$work/run.err" >&2; exit 1; }
check "$work/run.err" "raidmon\.ini: \[Alertmanager\] URL: Alertmanager URL 'http://admin:\*\*\*@127\.0\.92\.50:84629' has port '84629'"
if grep -q s3cret "$work/run.err" "$work/run.out"; then
    echo "the password was shown" >&2
    exit 1
fi
kill -0 "$pid" || { echo "the run ended at the reload" >&2; exit 1; }
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || { echo "the run ended with exit $code" >&2; cat "$work/run.err" >&2; exit 1; }
echo "Alertmanager URL settings: ok"
