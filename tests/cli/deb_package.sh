#!/usr/bin/env bash
# Usage: deb_package.sh CPACK_CONFIG
# Builds the Debian package, checks that it holds the expected files, unpacks it into a
# temporary root and runs the unpacked raidmonctl there: --version, agents add against the
# unpacked raidsim, monitor --for 5, with the service's folders in the temporary root.
set -euo pipefail
config=$1
. "$(dirname "$0")/harness.sh"
fail() { echo "$1" >&2; for f in "$work"/out "$work"/err; do [ -f "$f" ] && cat "$f" >&2; done; exit 1; }

cpack -G DEB --config "$config" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/pkg/raidmon_*_amd64.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for file in ./usr/bin/raidmonctl ./usr/bin/raidsim ./usr/lib/systemd/system/raidmonctl.service \
            ./usr/share/man/man1/raidmonctl.1.gz ./usr/share/man/man1/raidmon.1.gz \
            ./usr/share/man/man1/raidsim.1.gz ./usr/share/bash-completion/completions/raidmonctl \
            ./usr/share/raidmon/scenarios/demo.json; do
    grep -qx "$file" "$work/files" || fail "$file is not in $deb"
done
dpkg-deb -f "$deb" Depends | grep -q 'libsystemd0' || fail "no libsystemd0 in Depends"
if grep -qx ./usr/bin/raidmon "$work/files"; then
    dpkg-deb -f "$deb" Depends | grep -q 'libqt6svg6' || fail "no libqt6svg6 (the icons) in Depends"
fi
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

root=$work/root
dpkg-deb -x "$deb" "$root"
grep -q '^ExecStart=/usr/bin/raidmonctl monitor$' "$root/usr/lib/systemd/system/raidmonctl.service" ||
    fail "the packaged unit does not start /usr/bin/raidmonctl"
# Manual pages compressed as Debian wants them: at the highest level, no name or time stamp.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    gzip -t "$page" || fail "$page is not whole"
    [ "$(od -An -tu1 -j3 -N5 "$page" | tr -s ' ')" = " 0 0 0 0 0" ] ||
        fail "$page carries a name or a time stamp (not gzip -n)"
    [ "$(od -An -tu1 -j8 -N1 "$page" | tr -d ' ')" = 2 ] || fail "$page is not gzip -9"
    zcat "$page" | grep -q '^\.TH ' || fail "$page is no manual page"
done
[ -z "$(ls "$root"/usr/share/man/man1/*.1 2>/dev/null)" ] || fail "an uncompressed manual page"
ctl=$root/usr/bin/raidmonctl
"$ctl" --version | grep -q '^raidmonctl [0-9]' || fail "--version"

# The folders systemd gives the service, and the user's own, all inside the temporary root.
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export CONFIGURATION_DIRECTORY=$root/etc/raidmon STATE_DIRECTORY=$root/var/lib/raidmon
mkdir -p "$CONFIGURATION_DIRECTORY"
sim=$root/usr/bin/raidsim
start_sim <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [{"address": "127.0.72.1", "sysInfo": {"serial": "S721"}}]}
JSON

"$ctl" agents add 127.0.72.1 --description 'Packaged' >"$work/out" 2>"$work/err" || fail "agents add"
[ -s "$STATE_DIRECTORY/AgentInfo.dat" ] || fail "no AgentInfo.dat in the state folder"
grep -q '^SaveIpList=1' "$CONFIGURATION_DIRECTORY/raidmon.ini" || fail "SaveIpList not set"
"$ctl" monitor --for 5 >"$work/out" 2>"$work/err" || fail "monitor --for 5 failed"
grep -q '^agent 127\.0\.72\.1 state=Normal' "$work/out" || fail "no running agent"
grep -q 'Application exit' "$STATE_DIRECTORY/Log.log" || fail "no Log.log in the state folder"
[ ! -e "$root/home" ] || fail "the service's run wrote into the user's folders"
