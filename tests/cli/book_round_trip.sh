#!/usr/bin/env bash
# Usage: book_round_trip.sh RAIDMONCTL
# Edits both address books with `raidmonctl book` in a fresh working directory and checks the
# listings, the refusals and the data files' record sizes.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/harness.sh"
cd "$work"

fail() { echo "book_round_trip: $*" >&2; exit 1; }
expect_list() { # BOOK EXPECTED
    local got
    got=$("$ctl" book "$1" list)
    [ "$got" = "$2" ] || fail "book $1 list gave:"$'\n'"$got"$'\n'"expected:"$'\n'"$2"
}
expect_refusal() { # CODE TEXT ARGS...
    local code=$1 text=$2 status=0
    shift 2
    "$ctl" "$@" >/dev/null 2>"$work/err" || status=$?
    [ "$status" -eq "$code" ] || fail "$* exited $status, not $code"
    grep -qF "$text" "$work/err" || fail "$* said: $(cat "$work/err")"
}

# An empty book lists nothing and writes no file.
expect_list mail ""
[ ! -e Mail.dat ] || fail "listing created Mail.dat"

"$ctl" book mail add admin@example.test --name "Storage Admin"
"$ctl" book mail add Admin@example.test --disabled
"$ctl" book mail add ops@example.test
expect_list mail $'1\tenabled\tadmin@example.test\tStorage Admin\n2\tdisabled\tAdmin@example.test\t\n3\tenabled\tops@example.test\t'
[ "$(stat -c %s Mail.dat)" -eq 288 ] || fail "Mail.dat is not three 96-byte records"

expect_refusal 1 "The mail address already exist" book mail add admin@example.test
expect_refusal 1 "Mail address can't not be blank" book mail add ""
expect_refusal 1 "no entry" book mail remove nobody@example.test
expect_refusal 2 "unknown book action" book mail frob
expect_refusal 2 "unknown book" book fax list
expect_refusal 2 "only book mail add takes it" book msg add PC --name x
expect_refusal 2 "unknown option '-odd@example.test'" book mail add -odd@example.test

"$ctl" book mail disable admin@example.test
"$ctl" book mail enable Admin@example.test
"$ctl" book mail remove ops@example.test
# After "--" a key may start with '-'.
"$ctl" book mail add -- -odd@example.test
"$ctl" book mail remove -- -odd@example.test
expect_list mail $'1\tdisabled\tadmin@example.test\tStorage Admin\n2\tenabled\tAdmin@example.test\t'
[ "$(stat -c %s Mail.dat)" -eq 192 ] || fail "Mail.dat is not two records"

# A short tail of a damaged file is dropped; the whole records stay.
printf 'junk' >>Mail.dat
expect_list mail $'1\tdisabled\tadmin@example.test\tStorage Admin\n2\tenabled\tAdmin@example.test\t'

"$ctl" book msg add STORAGE-PC
"$ctl" book msg add backup-pc --disabled
expect_refusal 1 "The name of computer already exist" book msg add STORAGE-PC
expect_refusal 1 "Computer name can't not be blank" book msg add ""
expect_list msg $'1\tenabled\tSTORAGE-PC\n2\tdisabled\tbackup-pc'
[ "$(stat -c %s Msg.dat)" -eq 256 ] || fail "Msg.dat is not two 128-byte records"
