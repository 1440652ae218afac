#!/usr/bin/env bash
# Usage: mail_test_against_sink.sh RAIDMONCTL ADDRESS PORT
# Runs `raidmonctl mail-test` with an ini naming a local SMTP sink: the steps are shown, the
# mail goes to the enabled addresses of Mail.dat (or to --to), and an unset or silent server
# fails with exit status 1.
set -euo pipefail
ctl=$1 address=$2 port=$3
. "$(dirname "$0")/harness.sh"
start_sink "$address" "$port"
cd "$work"

fail() { echo "mail_test_against_sink: $*" >&2; exit 1; }

printf '[SMTP]\nServer=%s\nPort=%s\nSenderAddr=raidmon@example.test\n' "$address" "$port" >mail.ini
"$ctl" book mail add admin@example.test
"$ctl" book mail add off@example.test --disabled
"$ctl" --ini mail.ini mail-test >out
cat out
grep -q '^> MAIL FROM:<raidmon@example.test>' out || fail "no MAIL FROM step"
grep -q '^< 250' out || fail "no 250 reply shown"
grep -q '^RCPT TO admin@example.test$' mails || fail "admin@ not a recipient"
! grep -q 'off@example.test' mails || fail "a disabled address got the mail"
grep -q '^\[SYSTEM ALARM\]' mails || fail "no alarm body"
grep -qF "$(printf '\t\t\t\t\tEvent: Mail test from raidmonctl')" mails || fail "no event line"

"$ctl" --ini mail.ini mail-test --to other@example.test >/dev/null
grep -q '^RCPT TO other@example.test$' mails || fail "--to was not used"

status=0
printf '[SMTP]\nServer=\n' >empty.ini
"$ctl" --ini empty.ini mail-test >/dev/null 2>err || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <err)" -eq 1 ] || fail "no server: exit $status, $(cat err)"
