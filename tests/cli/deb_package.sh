#!/usr/bin/env bash
# Usage: deb_package.sh SOURCE_DIR BUILD_DIR
# The Debian packages' layout, checked without building them (dpkg-buildpackage builds the
# whole project again optimised, which scripts/package.sh does, with lintian): installs the
# build folder into a temporary root as debian/rules does, splits it into the three packages by
# debian/*.install as dh_install does, and checks that every installed file goes to exactly one
# package, that each package holds its expected files, that the service's package needs no Qt,
# the unit, the manual pages and the logrotate rule.  Then it runs raidmonctl from its package's
# files against raidsim from its own, with the shipped raidmon.ini as the service's settings:
# agents add before any start, monitor --for 5, and the conffile left as it was shipped.
set -euo pipefail
source_dir=$1
build_dir=$2
. "$(dirname "$0")/harness.sh"
fail() {
    echo "$1" >&2
    for f in "$work"/out "$work"/err; do [ -f "$f" ] && cat "$f" >&2; done
    exit 1
}

# `cmake --install` into the staging root, with the unit moved to /lib/systemd/system as
# debian/rules moves it (Debian 12 keeps units there).
staged=$work/staged
DESTDIR=$staged cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
mkdir -p "$staged/lib/systemd"
mv "$staged/usr/lib/systemd/system" "$staged/lib/systemd/"
rmdir --ignore-fail-on-non-empty "$staged/usr/lib/systemd" "$staged/usr/lib"

# dh_install: each line of debian/PACKAGE.install is a file or folder of the staging root (or,
# failing that, of the source folder) and an optional destination folder.
have_ui=0
[ -e "$staged/usr/bin/raidmon" ] && have_ui=1
: >"$work/claimed"
for package in raidmonctl raidmon raidsim; do
    root=$work/pkg/$package
    mkdir -p "$root"
    while read -r from to; do
        [ -n "$from" ] || continue
        if [ -e "$staged/$from" ]; then
            origin=$staged/$from
            (cd "$staged" && find "$from" \( -type f -o -type l \)) >>"$work/claimed"
        elif [ -e "$source_dir/$from" ]; then
            origin=$source_dir/$from
        elif [ "$package" = raidmon ] && [ "$have_ui" = 0 ]; then
            continue # this build has no desktop program
        else
            fail "debian/$package.install: $from is neither installed nor in the sources"
        fi
        dest=$root/${to:-$(dirname "$from")}
        mkdir -p "$dest"
        cp -a "$origin" "$dest/"
    done <"$source_dir/debian/$package.install"
done

# dh_missing --fail-missing: nothing installed is left out, and nothing goes twice.
(cd "$staged" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed"
sort "$work/claimed" >"$work/claimed.sorted"
left=$(comm -23 "$work/installed" "$work/claimed.sorted")
[ -z "$left" ] || fail "installed but in no package: $left"
twice=$(uniq -d "$work/claimed.sorted")
[ -z "$twice" ] || fail "in two packages: $twice"

expect() {
    local package=$1
    shift
    for file in "$@"; do
        [ -f "$work/pkg/$package/$file" ] || fail "$file is not in the package $package"
    done
}
expect raidmonctl usr/bin/raidmonctl lib/systemd/system/raidmonctl.service \
    usr/share/man/man1/raidmonctl.1.gz usr/share/man/man5/raidmon.ini.5.gz \
    usr/share/bash-completion/completions/raidmonctl \
    etc/raidmon/raidmon.ini etc/raidmon/subsystems.list
expect raidsim usr/bin/raidsim usr/share/man/man1/raidsim.1.gz \
    usr/share/raidmon/scenarios/demo.json
if [ "$have_ui" = 1 ]; then
    expect raidmon usr/bin/raidmon usr/share/man/man1/raidmon.1.gz \
        usr/share/applications/raidmon.desktop usr/share/icons/hicolor/scalable/apps/raidmon.svg
fi
# The server packages run on a machine without a display: no Qt, X11 or GL library.
for program in raidmonctl/usr/bin/raidmonctl raidsim/usr/bin/raidsim; do
    needed=$(LC_ALL=C readelf -d "$work/pkg/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "no libraries read from $program"
    if grep -Ei 'qt|libx|libgl|wayland' <<<"$needed"; then
        fail "$program needs a graphical library"
    fi
done
grep -q 'Depends: raidmonctl (= ${binary:Version})' "$source_dir/debian/control" ||
    fail "raidmon does not depend on its own version of raidmonctl"

ctlroot=$work/pkg/raidmonctl
grep -q '^ExecStart=/usr/bin/raidmonctl monitor$' "$ctlroot/lib/systemd/system/raidmonctl.service" ||
    fail "the packaged unit does not start /usr/bin/raidmonctl"
# Manual pages compressed as Debian wants them: at the highest level, no name or time stamp.
for page in "$work"/pkg/*/usr/share/man/man1/*.1.gz; do
    gzip -t "$page" || fail "$page is not whole"
    [ "$(od -An -tu1 -j3 -N5 "$page" | tr -s ' ')" = " 0 0 0 0 0" ] ||
        fail "$page carries a name or a time stamp (not gzip -n)"
    [ "$(od -An -tu1 -j8 -N1 "$page" | tr -d ' ')" = 2 ] || fail "$page is not gzip -9"
    zcat "$page" | grep -q '^\.TH ' || fail "$page is no manual page"
done

# The rotation of the service's log file: it names the file the service writes, and logrotate
# (where installed) reads it without complaint.
rule=$source_dir/debian/raidmonctl.logrotate
grep -q '^/var/lib/raidmon/Log.log {' "$rule" || fail "$rule does not name /var/lib/raidmon/Log.log"
grep -qw copytruncate "$rule" || fail "$rule moves the file raidmonctl keeps open"
if command -v logrotate >/dev/null; then
    sed "s|/var/lib/raidmon/|$work/rotate/|" "$rule" >"$work/rotate.conf"
    mkdir -p "$work/rotate"
    printf 'line\n' >"$work/rotate/Log.log"
    logrotate -d -s "$work/rotate.state" "$work/rotate.conf" >"$work/rotate.log" 2>&1 ||
        { cat "$work/rotate.log" >&2; fail "logrotate -d refuses $rule"; }
    grep -qi 'error' "$work/rotate.log" && { cat "$work/rotate.log" >&2; fail "logrotate: error"; }
fi

ctl=$ctlroot/usr/bin/raidmonctl
"$ctl" --version | grep -q '^raidmonctl [0-9]' || fail "--version"

# The folders systemd gives the service, and the user's own, all inside the temporary root;
# the settings are the package's conffile as shipped.
root=$work/root
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export CONFIGURATION_DIRECTORY=$root/etc/raidmon STATE_DIRECTORY=$root/var/lib/raidmon
mkdir -p "$root/etc"
cp -a "$ctlroot/etc/raidmon" "$root/etc/"
shipped=$work/raidmon.ini.shipped
cp "$CONFIGURATION_DIRECTORY/raidmon.ini" "$shipped"
sim=$work/pkg/raidsim/usr/bin/raidsim
start_sim <<'JSON'
{"timeScale": 1, "broadcast": false,
 "subsystems": [{"address": "127.0.72.1", "sysInfo": {"serial": "S721"}}]}
JSON

"$ctl" agents add 127.0.72.1 --description 'Packaged' >"$work/out" 2>"$work/err" || fail "agents add"
[ -s "$STATE_DIRECTORY/AgentInfo.dat" ] || fail "no AgentInfo.dat in the state folder"
[ ! -s "$work/err" ] || fail "agents add complained"
cp "$STATE_DIRECTORY/AgentInfo.dat" "$work/AgentInfo.saved"
"$ctl" monitor --for 5 >"$work/out" 2>"$work/err" || fail "monitor --for 5 failed"
# The list is the one agents add wrote: a run by hand saves nothing without --save.
cmp -s "$work/AgentInfo.saved" "$STATE_DIRECTORY/AgentInfo.dat" || fail "monitor rewrote AgentInfo.dat"
grep -q '^agent 127\.0\.72\.1 state=Normal' "$work/out" || fail "no running agent"
grep -q 'Application exit' "$STATE_DIRECTORY/Log.log" || fail "no Log.log in the state folder"
[ ! -e "$root/home" ] || fail "the service's run wrote into the user's folders"
# A conffile the program rewrote would make dpkg ask the administrator at every upgrade.
cmp -s "$shipped" "$CONFIGURATION_DIRECTORY/raidmon.ini" ||
    fail "raidmonctl changed the shipped raidmon.ini: $(diff "$shipped" "$CONFIGURATION_DIRECTORY/raidmon.ini")"
echo "packages laid out: raidmonctl $(find "$work/pkg/raidmonctl" -type f | wc -l) files," \
    "raidmon $(find "$work/pkg/raidmon" -type f | wc -l), raidsim $(find "$work/pkg/raidsim" -type f | wc -l)"
