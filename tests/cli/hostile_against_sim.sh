#!/usr/bin/env bash
# Usage: hostile_against_sim.sh RAIDMONCTL RAIDSIM SCENARIO
# Serves the hostile scenario (markup, quotes, CR LF, escape sequences and Big5 bytes in every
# text) and checks that what raidmonctl makes of those texts stays inert: status prints no
# control character, status --json is valid JSON with the texts decoded, the disk-check pages
# carry the texts escaped, and disk-check counts the volume set it could not create as a failure.
set -euo pipefail
ctl=$1 sim=$2 scenario=$3
address=127.0.91.17
. "$(dirname "$0")/harness.sh"
start_sim "$scenario"

fail() { echo "$1" >&2; shift; cat "$@" >&2; exit 1; }
no_controls() { # the file holds no control character but the line feed
    if LC_ALL=C grep -qaP '[\x00-\x09\x0B-\x1F\x7F]' "$1"; then fail "a control character in $1:" "$1"; fi
}

# Text: every text on one line of its own, controls shown as \xNN.
"$ctl" --ini "$work/none.ini" --timeout 2 status "$address" >"$work/status.txt"
no_controls "$work/status.txt"
grep -qF 'Serial number:       <b>S&N</b>' "$work/status.txt" || fail "serial line:" "$work/status.txt"
grep -qF '\x0D\x0A' "$work/status.txt" || fail "no visible CR LF:" "$work/status.txt"

# JSON never fails on bytes that are no UTF-8: they are read in the configured code page.
for language in 1 0; do
    printf '[General]\nLanguage=%s\n' "$language" >"$work/lang.ini"
    "$ctl" --ini "$work/lang.ini" --timeout 2 status --json "$address" >"$work/status.json" ||
        fail "status --json failed (Language=$language)" "$work/status.json"
    python3 - "$work/status.json" "$language" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
serial = doc["system"]["serialNumber"]
want = "<b>S&N</b>" + (b"\xb4\xfa".decode("big5") if sys.argv[2] == "0" else "\u00b4\u00fa") + "\r\n"
assert serial == want, (serial, want)
PY
done

# disk-check: escaped pages, and the volume set the controller cannot hold is a failure.
code=0
(cd "$work" && "$ctl" --ini "$work/none.ini" --timeout 2 disk-check "$address" \
    --volume capacity=999999,name=B,id=3,raid=1 >"$work/dc.out" 2>"$work/dc.err") ||
    code=$?
[ "$code" -eq 1 ] || fail "disk-check exit $code, expected 1:" "$work/dc.out" "$work/dc.err"
grep -qE "^$address: failed: 1 check failed" "$work/dc.out" || fail "result line:" "$work/dc.out"
no_controls "$work/dc.out"
page="$work/$address.html"
grep -qaF 'Failed to create VolumeSet' "$page" || fail "no failed creation on the page:" "$page"
for raw in '<script>' '<img src=x' '<b>S&N' '<b>' "'free'" '"free"'; do
    if grep -qaF -- "$raw" "$page"; then fail "unescaped '$raw' on the page" "$page"; fi
done
grep -qaF '&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;' "$page" || fail "vendor not escaped" "$page"
grep -qaF '&lt;img src=x onerror=alert(2)&gt;' "$page" || fail "model not escaped" "$page"
echo "hostile texts stay inert"
