#!/usr/bin/env bash
# Usage: files_shared_with_service.sh RAIDMONCTL
# Root following the README edits files that the service reads as a user of its own: the ini
# keeps its mode and owner, new files in the service's state folder are the service's, and the
# service user can still read all of it afterwards.  An ini that exists but cannot be read is
# an error naming the file and the reason, never a quiet run on the defaults.
set -euo pipefail
ctl=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root (files are given to another user)"; exit 77; }
. "$(dirname "$0")/harness.sh"
service=65534
chmod 755 "$work"
cd "$work"
mkdir etc state
chmod 700 state
chown "$service:$service" state
printf '[General]\nLanguage=1\n' >etc/raidmon.ini
chown "$service:$service" etc/raidmon.ini
chmod 644 etc/raidmon.ini
fail() { echo "$1" >&2; for f in out err; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }
as_root() { "$ctl" --ini etc/raidmon.ini --data-dir state --timeout 1 "$@" >out 2>err; }
as_service() {
    setpriv --reuid "$service" --regid "$service" --clear-groups \
        "$ctl" --ini etc/raidmon.ini --data-dir state --timeout 1 "$@" >out 2>err
}
owner_mode() { stat -c '%u:%g %a' "$1"; }

as_root agents add 127.0.84.77 --force || fail "agents add as root failed"
grep -q '^SaveIpList=1' etc/raidmon.ini || fail "SaveIpList not set: $(cat etc/raidmon.ini)"
[ "$(owner_mode etc/raidmon.ini)" = "$service:$service 644" ] ||
    fail "the ini became $(owner_mode etc/raidmon.ini)"
[ "$(stat -c '%u:%g' state/AgentInfo.dat)" = "$service:$service" ] ||
    fail "AgentInfo.dat is $(owner_mode state/AgentInfo.dat), not the service's"
as_service agents add 127.0.84.78 --force || fail "the service user cannot add after root"
as_service agents list || fail "the service user cannot list"
[ "$(grep -c '^127\.0\.84\.7[78]' out)" -eq 2 ] || fail "not both subsystems listed"

# An ini the service user cannot read: an error for its commands, naming file and reason.
chown root:root etc/raidmon.ini
chmod 600 etc/raidmon.ini
for command in "agents list" "mail-test --to a@b.example" "monitor --for 1"; do
    status=0
    # shellcheck disable=SC2086
    as_service $command || status=$?
    [ "$status" -eq 1 ] || fail "$command with an unreadable ini: exit $status, not 1"
    grep -q "cannot read the settings file $work/etc/raidmon.ini: Permission denied" err ||
        fail "$command: no reason given"
done
# Root reads any file: a folder in the ini's place stops it.
rm etc/raidmon.ini
mkdir etc/raidmon.ini
status=0
as_root agents add 127.0.84.79 --force || status=$?
[ "$status" -eq 1 ] || fail "agents add with a folder for the ini: exit $status, not 1"
grep -q "cannot read the settings file $work/etc/raidmon.ini: Is a directory" err ||
    fail "no reason for the folder"
# A missing ini named by --ini is not an unreadable one: agents add makes it.
rmdir etc/raidmon.ini
as_root agents add 127.0.84.80 --force || fail "agents add could not make the missing ini"
grep -q '^SaveIpList=1' etc/raidmon.ini || fail "agents add made no ini"
