#!/usr/bin/env bash
# Builds raidmon with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${RAIDMON_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAIDMON_WERROR=ON \
      "-DRAIDMON_SANITIZE=address;undefined" -DRAIDMON_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
# The UI program must stay Qt-free below src/ui: the command-line front-end links no Qt.
if [ -x "$build/src/cli/raidmonctl" ] && ldd "$build/src/cli/raidmonctl" | grep -q libQt; then
    echo "raidmonctl links Qt" >&2
    exit 1
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j2 --output-on-failure --timeout 300
