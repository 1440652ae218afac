#!/usr/bin/env bash
# Usage: journal_priority.sh RAIDMONCTL
# Lines carry a journal priority prefix only when standard error is the stream that
# JOURNAL_STREAM names, as under systemd.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/harness.sh"
mkdir "$work/data"
run() { "$ctl" --ini "$work/none.ini" --data-dir "$work/data" monitor 2>"$work/err" || true; }
: >"$work/err"
JOURNAL_STREAM=$(stat -c '%d:%i' "$work/err") run
grep -q '^<3>raidmonctl: no subsystem to monitor' "$work/err" || { cat "$work/err" >&2; exit 1; }
JOURNAL_STREAM=1:1 run # another stream, inherited from a service's shell
grep -q '^raidmonctl: no subsystem to monitor' "$work/err" || { cat "$work/err" >&2; exit 1; }
