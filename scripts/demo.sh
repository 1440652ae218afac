#!/usr/bin/env bash
# Builds raidmon and runs it against the built-in demo (the controller simulator).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo
build=${RAIDMON_DEMO_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAIDMON_BUILD_TESTS=OFF \
      -DRAIDMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "raidmonctl status 127.0.0.21 (no simulator yet: this shows the error for a silent address)"
"$build/src/cli/raidmonctl" status 127.0.0.21 || true
