#!/usr/bin/env bash
# Builds raidmon and runs it against the built-in demo: the controller simulator raidsim with
# sim/scenarios/demo.json (four subsystems on 127.0.0.21 to 127.0.0.24, a two-minute timeline).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
build=${RAIDMON_DEMO_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAIDMON_BUILD_TESTS=OFF \
      -DRAIDMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

control=${RAIDSIM_CONTROL:-/tmp/raidsim-demo.$$.sock}
out=$(mktemp)
"$build/sim/raidsim" --scenario sim/scenarios/demo.json --control "$control" >"$out" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do
    [ -s "$out" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "raidsim did not start" >&2; exit 1; }
    sleep 0.1
done
cat "$out"

for subsystem in 127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.24:7890 127.0.0.24:7891; do
    echo "== raidmonctl status $subsystem"
    if [ -x "$build/src/cli/raidmonctl" ]; then
        "$build/src/cli/raidmonctl" status "$subsystem" || true
    else
        echo "(raidmonctl is not built yet; the simulator's own view:)"
        "$build/sim/raidsim" ctl --control "$control" state "target=$subsystem"
    fi
done
echo "The simulator runs the demo timeline; inject faults with:"
echo "  $build/sim/raidsim ctl --control $control sensor target=127.0.0.21 kind=fan index=1 value=0"
if [ -t 0 ]; then
    echo "Press Enter to stop the simulator."
    read -r _
fi
