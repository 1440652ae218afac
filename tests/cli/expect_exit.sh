#!/usr/bin/env bash
# Usage: expect_exit.sh CODE STDERR_LINES COMMAND...
# Runs the command and checks its exit status and the number of lines it wrote on stderr.
set -u
want_code=$1 want_lines=$2
shift 2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$@" >/dev/null 2>"$err"
code=$?
lines=$(wc -l <"$err")
if [ "$code" -ne "$want_code" ] || [ "$lines" -ne "$want_lines" ]; then
    echo "expected exit $want_code with $want_lines stderr line(s), got exit $code with $lines:" >&2
    cat "$err" >&2
    exit 1
fi
