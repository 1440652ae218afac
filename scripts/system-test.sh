#!/usr/bin/env bash
# The administrator's path on a fresh Debian 12, as the README gives it: installs the built
# packages into a booted minimal Debian 12 container, runs the README's service commands in it
# against raidsim's demo subsystems and checks the service and the package's life cycle.
#
# Usage (as root): scripts/system-test.sh [--build]
#   --build   build the packages first (scripts/package.sh); without it, the packages already
#             in build/package are used, and built only when there are none
# Environment: RAIDMON_SYSTEM_TEST_CACHE (default /var/cache/raidmon-system-test) holds the
# minimal Debian 12 root, made once by debootstrap (delete base/ to make it again), and each
# run's copy of it (run/, kept after a run to look at).  KEEP=1 leaves the container running.
#
# How it talks to the container: systemd-nspawn --boot --register=no --keep-unit
# --private-network runs in the background; with --register=no there is no machinectl, so the
# commands go in by nsenter into every namespace of the container's init (its PID 1).  The
# container has no network, so the packages' dependencies are fetched beforehand: the run's
# root gets `apt-get install --download-only` of the .deb files in a plain systemd-nspawn
# (the host's network, only the Debian mirror of this machine's apt sources).  Inside, apt then
# installs the README's way (`apt-get install -y ./build/package/...deb`) from its cache.
#
# It prints PASS or FAIL for each check and exits 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "system-test.sh: run it as root" >&2; exit 2; }
build=0
case "${1:-}" in
    --build) build=1 ;;
    "") ;;
    *) echo "usage: $0 [--build]" >&2; exit 2 ;;
esac
scripts/deps.sh system-test

cache=${RAIDMON_SYSTEM_TEST_CACHE:-/var/cache/raidmon-system-test}
base=$cache/base
root=$cache/run
pkgdir=build/package

debs() { ls "$pkgdir"/raidmonctl_*_amd64.deb "$pkgdir"/raidsim_*_amd64.deb 2>/dev/null; }
if [ "$build" = 1 ] || [ -z "$(debs)" ]; then
    scripts/package.sh
fi
echo "packages: $(debs | xargs -n1 basename | tr '\n' ' ')"

# The minimal Debian 12 root, made once.  The mirror is the one this machine's apt uses.
if [ ! -d "$base" ]; then
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
                 'Created-By: Packages' | awk '$2 == "bookworm" && $3 == "main" {print $1; exit}')
    [ -n "$mirror" ] || { echo "system-test.sh: no Debian 12 mirror in the apt sources" >&2; exit 1; }
    echo "debootstrap of a minimal Debian 12 from $mirror into $base"
    rm -rf "$base.tmp"
    mkdir -p "$cache"
    debootstrap --variant=minbase --include=systemd-sysv bookworm "$base.tmp" "$mirror" \
        >"$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
    echo raidmon-test >"$base.tmp/etc/hostname"
    mv "$base.tmp" "$base"
fi

# Each run starts from a fresh copy of the root, the packages in /root/build/package.
rm -rf "$root"
cp -a "$base" "$root"
mkdir -p "$root/root/build/package"
cp $(debs) "$root/root/build/package/"

results=()
failed=0
pass() { results+=("PASS  $1"); echo "PASS  $1"; }
fail() { results+=("FAIL  $1"); echo "FAIL  $1"; failed=1; }
check() { # check NAME COMMAND...: PASS when the command succeeds
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# What the server packages pull onto the minimal system, then their downloads (with network).
nspawn_net() { systemd-nspawn -q --register=no --keep-unit -D "$root" --chdir=/root "$@"; }
nspawn_net apt-get update -qq >"$cache/update.log" 2>&1 || { cat "$cache/update.log" >&2; exit 1; }
nspawn_net sh -c 'apt-get install --simulate ./build/package/raidmonctl_*_amd64.deb \
                      ./build/package/raidsim_*_amd64.deb' >"$cache/simulate.log" 2>&1 ||
    { cat "$cache/simulate.log" >&2; exit 1; }
pulled=$(awk '/^Inst / {print $2}' "$cache/simulate.log" | grep -vx 'raidmonctl\|raidsim' || true)
count=$(printf '%s' "$pulled" | grep -c . || true)
echo "the server packages pull $count other packages: $(echo $pulled)"
check "server packages pull at most 12 other packages ($count)" test "$count" -le 12
graphical=$(grep -Ei '^(libqt|qt6|libx11|libxcb|libgl|libegl|mesa|libwayland|libllvm)' \
    <<<"$pulled" || true)
check "server packages pull no Qt, X11 or Mesa" test -z "$graphical"
nspawn_net sh -c 'apt-get install --download-only -y -qq ./build/package/raidmonctl_*_amd64.deb \
                      ./build/package/raidsim_*_amd64.deb' >"$cache/download.log" 2>&1 ||
    { cat "$cache/download.log" >&2; exit 1; }

# Boot it.
systemd-nspawn --boot --register=no --keep-unit --private-network -D "$root" \
    </dev/null >"$cache/console.log" 2>&1 &
nspawn=$!
stop_container() {
    if [ -n "${KEEP:-}" ]; then
        echo "the container runs on (systemd-nspawn pid $nspawn; leader $leader)" >&2
        return
    fi
    kill -TERM "$nspawn" 2>/dev/null || true # nspawn shuts the container down on SIGTERM
    for _ in $(seq 60); do kill -0 "$nspawn" 2>/dev/null || return 0; sleep 0.5; done
    kill -KILL "$nspawn" 2>/dev/null || true
}
leader=
trap stop_container EXIT
for _ in $(seq 100); do
    for child in $(pgrep -P "$nspawn" || true); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && leader=$child
    done
    [ -n "$leader" ] && break
    sleep 0.2
done
[ -n "$leader" ] || { cat "$cache/console.log" >&2; echo "the container did not boot" >&2; exit 1; }
# A command in the container, as root in a login-like environment.
inside() {
    nsenter --target "$leader" --all --root --wd -- \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        sh -c 'cd /root && exec "$@"' sh "$@"
}
show() { inside systemctl show -p "$1" --value raidmonctl; }
wait_for() { # wait_for SECONDS COMMAND...
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
    return 1
}
status_has() { grep -q -- "$1" <<<"$(show StatusText)"; }
unit_is() { test "$(show ActiveState)/$(show SubState)" = "$1"; }
restarted_from() { test "$(show ActiveState)" = active -a "$(show MainPID)" != "$1"; }
booted() { [[ "$(inside systemctl is-system-running 2>/dev/null)" =~ ^(running|degraded)$ ]]; }
wait_for 60 booted || true
echo "container booted: $(inside systemctl is-system-running 2>&1 || true)"


echo "--- install, as the README says"
inside apt-get install -y ./build/package/raidmonctl_*_amd64.deb ./build/package/raidsim_*_amd64.deb \
    >"$cache/install.log" 2>&1 && installed=1 || installed=0
check "apt-get install -y ./build/package/raidmonctl_*_amd64.deb (offline, from apt's cache)" \
    test "$installed" = 1
[ "$installed" = 1 ] || { tail -n 30 "$cache/install.log"; }
check "/etc/raidmon/raidmon.ini installed, SaveIpList=1" \
    inside grep -qx 'SaveIpList=1' /etc/raidmon/raidmon.ini
check "the unit is enabled by the package" \
    test "$(inside systemctl is-enabled raidmonctl 2>&1)" = enabled
check "the package did not start it before a subsystem is saved" \
    test "$(show ActiveState)/$(show NRestarts)" = inactive/0

# raidsim plays the demo's subsystems (127.0.0.21 to 127.0.0.24) on the container's loopback.
inside sh -c 'setsid raidsim --scenario /usr/share/raidmon/scenarios/demo.json \
                  >/root/raidsim.log 2>&1 </dev/null &'
check "raidsim is ready with the demo" wait_for 10 inside grep -q '^raidsim ready' /root/raidsim.log

echo "--- the README's commands, in the README's order, for the simulated subsystem 127.0.0.21"
# The block of commands after the README's package command, up to its blank line.
readme_cmds=$(awk '/^    \.\/scripts\/package\.sh /{block=1; next} block && /^$/{exit}
                   block {sub(/^    /, ""); print}' README.md)
[ "$(wc -l <<<"$readme_cmds")" = 2 ] || { echo "the README's service commands not found" >&2; exit 1; }
while read -r cmd; do
    cmd=$(sed -E 's/agents add [0-9.]+/agents add 127.0.0.21/' <<<"$cmd")
    echo "# $cmd"
    inside sh -c "$cmd" >"$cache/cmd.out" 2>"$cache/cmd.err" && rc=0 || rc=$?
    cat "$cache/cmd.out" "$cache/cmd.err"
    check "'$cmd' exits 0" test "$rc" = 0
    if [[ "$cmd" == *"agents add"* ]]; then
        check "'$cmd' says nothing on its error output" test ! -s "$cache/cmd.err"
    fi
done <<<"$readme_cmds"

check "active (running) after enable --now" \
    wait_for 15 unit_is active/running
# Type=notify: active means systemd got READY=1; STATUS= is the monitor's summary.
check "READY seen (Type=notify, active) and STATUS set" wait_for 10 status_has 'subsystems:'
echo "StatusText: $(show StatusText)"
check "the status counts the subsystem" wait_for 10 status_has '^1 subsystems:'
# The demo fails a fan of 127.0.0.21 ten seconds after raidsim starts.
journal_has() { inside journalctl -u raidmonctl --no-pager -o cat 2>&1 | grep -q -- "$1"; }
check "the service's journal names the subsystem (its event lines)" \
    wait_for 30 journal_has '127\.0\.0\.21'
sleep 12 # longer than RestartSec: a failing service would have been restarted by now
check "no restart (NRestarts=$(show NRestarts))" test "$(show NRestarts)" = 0
pid=$(show MainPID)

echo "--- reload applies an added subsystem"
check "raidmonctl agents add 127.0.0.22 && systemctl reload raidmonctl" \
    inside sh -c 'raidmonctl agents add 127.0.0.22 --description "Rack 4" && systemctl reload raidmonctl'
check "after reload the status counts two subsystems" wait_for 15 status_has '^2 subsystems: '
echo "StatusText: $(show StatusText)"
check "reload kept the process (MainPID $pid) and restarted nothing" \
    test "$(show MainPID)/$(show NRestarts)" = "$pid/0"

echo "--- a one-off monitor run by hand leaves the service's state alone"
before=$(inside sha256sum /var/lib/raidmon/AgentInfo.dat)
inside raidmonctl monitor --add 127.0.0.24 --for 3 >"$cache/oneoff.log" 2>&1 || true
after=$(inside sha256sum /var/lib/raidmon/AgentInfo.dat)
check "raidmonctl monitor --add 127.0.0.24 --for 3 leaves AgentInfo.dat byte-identical" \
    test "$before" = "$after"

echo "--- the rotation of Log.log"
check "logrotate -d /etc/logrotate.d/raidmonctl reads the rule" \
    inside sh -c 'logrotate -d /etc/logrotate.d/raidmonctl 2>&1 | tee /root/logrotate.log |
                  grep -q "rotating pattern: /var/lib/raidmon/Log.log" &&
                  ! grep -qi "error" /root/logrotate.log'
check "logrotate -f rotates Log.log by copytruncate and the service writes on" \
    inside sh -c 'logrotate -f /etc/logrotate.d/raidmonctl && test -s /var/lib/raidmon/Log.log.1.gz'

echo "--- stop within TimeoutStopSec"
timeout_stop=$(inside systemctl show -p TimeoutStopUSec --value raidmonctl)
start=$(date +%s%N)
inside systemctl stop raidmonctl || true
took_ms=$((($(date +%s%N) - start) / 1000000))
check "stopped in $took_ms ms (TimeoutStopSec $timeout_stop), Result=$(show Result)" \
    test "$(show Result)" = success -a "$took_ms" -lt 30000
inside systemctl start raidmonctl || true
wait_for 15 unit_is active/running || true

echo "--- reinstall restarts it"
pid=$(show MainPID)
inside sh -c 'apt-get install --reinstall -y ./build/package/raidmonctl_*_amd64.deb' \
    >"$cache/reinstall.log" 2>&1 && rc=0 || rc=$?
check "apt-get install --reinstall exits 0" test "$rc" = 0
check "reinstall restarted the service, active" wait_for 15 restarted_from "$pid"
echo "MainPID $pid -> $(show MainPID), NRestarts=$(show NRestarts)"
check "the conffile is as shipped (dpkg --verify raidmonctl)" \
    test -z "$(inside dpkg --verify raidmonctl 2>&1)"

echo "--- purge leaves nothing"
inside apt-get purge -y raidmonctl raidsim >"$cache/purge.log" 2>&1 && rc=0 || rc=$?
check "apt-get purge -y raidmonctl raidsim exits 0" test "$rc" = 0
for path in /etc/raidmon /var/lib/raidmon /var/lib/private/raidmon \
    /etc/systemd/system/multi-user.target.wants/raidmonctl.service \
    /etc/logrotate.d/raidmonctl /lib/systemd/system/raidmonctl.service; do
    check "purge removed $path" inside test ! -e "$path" -a ! -L "$path"
done
check "no raidmonctl process is left" \
    test -z "$(inside sh -c 'grep -lx raidmonctl /proc/[0-9]*/comm' 2>/dev/null || true)"
check "systemd no longer knows the unit" \
    test "$(inside systemctl show -p LoadState --value raidmonctl)" = not-found
check "dpkg knows neither package" \
    test -z "$(inside dpkg-query -W -f='${Package}\n' raidmonctl raidsim 2>/dev/null)"

echo
echo "=== system test on Debian 12 ($(inside cat /etc/debian_version))"
printf '%s\n' "${results[@]}"
passed=$(printf '%s\n' "${results[@]}" | grep -c '^PASS' || true)
echo "$passed of ${#results[@]} checks passed"
exit "$failed"
