#!/usr/bin/env bash
# Usage: front_door.sh RAIDMONCTL
# The command line's front door: help of each kind, both spellings of an option's value, and
# usage errors.  Each row: exit status | arguments | a pattern the output (stdout and stderr)
# must match.
set -u
ctl=$1
failed=0
# An empty ini file: every setting its default.  --ini must name a file that is there.
ini=$(mktemp)
trap 'rm -f "$ini"' EXIT
while IFS='|' read -r want args pattern; do
    [ -z "$want" ] && continue
    # shellcheck disable=SC2086 # the arguments are words
    out=$("$ctl" --ini "$ini" $args 2>&1)
    code=$?
    if [ "$code" -ne "$want" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "raidmonctl $args: expected exit $want and /$pattern/, got exit $code:" >&2
        echo "$out" >&2
        failed=1
    fi
done <<'TABLE'
0|status --help|^Usage: raidmonctl \[GLOBAL OPTIONS\] status ADDR
0|--help report|^Usage: raidmonctl \[GLOBAL OPTIONS\] report ADDR
0|help configure|Examples:
0|help disk-check|--volume capacity=
0|help|^Usage: raidmonctl \[GLOBAL OPTIONS\] COMMAND
2|help frobnicate|unknown command 'frobnicate'
2|help status report|at most one command
2|report 127.0.9.40 --controller=0|--controller: needs a number from 1 to 99, not '0'
2|report 127.0.9.40 --controller 0|--controller: needs a number from 1 to 99, not '0'
1|configure --config=/nonexistent/batch.ini 127.0.0.1|cannot read the configuration file /nonexistent/batch.ini
1|configure --config /nonexistent/batch.ini 127.0.0.1|cannot read the configuration file /nonexistent/batch.ini
2|monitor --for=x|--for: needs a whole number of seconds, not 'x'
2|mail-test --to=|--to: needs a value \(ADDR\)
2|--timeout=x status 127.0.0.1|--timeout: needs a whole number
2|status 127.0.0.1 --timeout x|--timeout: needs a whole number
2|status 127.0.0.1 --bogus|unknown option '--bogus' \(see raidmonctl help status\)
1|--ini /nonexistent/x.ini status 127.0.0.1|^raidmonctl: --ini: cannot read /nonexistent/x.ini: No such file
1|mail-test --ini=/nonexistent/x.ini|--ini: cannot read /nonexistent/x.ini: No such file
3|check 127.0.0.1 --ini /nonexistent/x.ini|^RAID UNKNOWN - --ini: cannot read /nonexistent/x.ini
1|--ini /tmp status 127.0.0.1|--ini: /tmp is not a regular file
1|--data-dir /nonexistent/d status 127.0.0.1|^raidmonctl: --data-dir: cannot use the folder /nonexistent/d: No such file
1|--data-dir /dev/null agents list|--data-dir: /dev/null is not a folder
0|config check|: no problems$
0|help config|^Usage: raidmonctl \[GLOBAL OPTIONS\] config check
2|config|config needs an action: check
2|config frob|unknown config action 'frob'
2|monitor status|unexpected argument 'status' \(see raidmonctl help monitor\)
2|monitor --scan=x|--scan: takes no value, not 'x'
2|frobnicate|unknown command 'frobnicate' \(see raidmonctl --help\)
2|disk-check 127.0.0.1 --self-test=long|--self-test: needs short or extended, not 'long'
2|agents remove 127.0.0.1 --force|--force: only agents add takes it
2|status -- 127.0.0.1 -x|status takes one ADDR\[:PORT\], not '-x'
2|monitor -- -x|unexpected argument '-x' \(see raidmonctl help monitor\)
TABLE
exit $failed
