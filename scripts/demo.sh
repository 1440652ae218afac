#!/usr/bin/env bash
# Builds raidmon and runs it against the built-in demo: the controller simulator raidsim with
# sim/scenarios/demo.json (four subsystems on 127.0.0.21 to 127.0.0.24, a two-minute timeline).
# With a display it opens the desktop program on them (the timeline starts after the login);
# otherwise it shows each subsystem with `raidmonctl status`, then monitors them all with
# `raidmonctl monitor` while the timeline runs, so the events arrive on the terminal as they
# happen.
# RAIDMON_DEMO_SECONDS sets how long the monitor runs (150); Ctrl-C ends it early.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
build=${RAIDMON_DEMO_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAIDMON_BUILD_TESTS=OFF \
      -DRAIDMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

desktop=
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/src/ui/raidmon" ]; then
    desktop=1
fi
control=${RAIDSIM_CONTROL:-/tmp/raidsim-demo.$$.sock}
out=$(mktemp)
work=$(mktemp -d)
# The demo's own settings file: every setting at its default.  --ini must name a file that is
# there.
: >"$work/raidmon.ini"
# The demo's clock stands still until raidmon runs (after the desktop program's login, or after
# the terminal's status listing), so the timeline's events arrive while raidmon is there to show
# them. raidmon's log file appears when it starts: from then on the clock runs in real time.
sed 's/"timeScale": *[0-9.]*/"timeScale": 0/' sim/scenarios/demo.json >"$work/demo.json"
scenario=$work/demo.json
"$build/sim/raidsim" --scenario "$scenario" --control "$control" >"$out" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$out" "$work"' EXIT
for _ in $(seq 50); do
    [ -s "$out" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "raidsim did not start" >&2; exit 1; }
    sleep 0.1
done
cat "$out"

# Advances the simulator one second each second while process $1 runs and raidmon's log exists.
run_clock() {
    while kill -0 "$1" 2>/dev/null; do
        if [ -e "$work/Log.log" ]; then
            "$build/sim/raidsim" ctl --control "$control" advance seconds=1 >/dev/null 2>&1 || true
        fi
        sleep 1
    done
}

# With a display, the desktop program shows the demo (log in as ADMIN with password 7069).
if [ -n "$desktop" ]; then
    (cd "$work" && exec "$OLDPWD/$build/src/ui/raidmon" --ini "$work/raidmon.ini" 127.0.0.21 \
        127.0.0.22 127.0.0.23 127.0.0.24:7890 127.0.0.24:7891) &
    ui=$!
    run_clock "$ui"
    wait "$ui" || true
    exit 0
fi

for subsystem in 127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.24:7890 127.0.0.24:7891; do
    echo "== raidmonctl status $subsystem"
    "$build/src/cli/raidmonctl" status "$subsystem" || true
done
ctl=$(pwd)/$build/src/cli/raidmonctl
seconds=${RAIDMON_DEMO_SECONDS:-150}
echo "== raidmonctl monitor (for $seconds s; data files and Log.log in $work)"
echo "   Inject more faults from another terminal, e.g.:"
echo "   $build/sim/raidsim ctl --control $control failDevice target=127.0.0.22 device=3"
# Ctrl-C reaches the monitor, which ends like a confirmed exit and prints its summary.
trap 'true' INT
run_clock "$$" &
clock=$!
(cd "$work" && "$ctl" --ini "$work/raidmon.ini" monitor --add 127.0.0.21 --add 127.0.0.22 \
    --add 127.0.0.23 --add 127.0.0.24:7890 --add 127.0.0.24:7891 --for "$seconds") || true
kill "$clock" 2>/dev/null || true
