#!/usr/bin/env bash
# Builds raidmon with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# runs the engine's threaded tests again under ThreadSanitizer.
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

# The engine's threads under ThreadSanitizer: the monitor, link, notification, discovery and
# progress tests, from a second build that compiles only what they need.  Address randomisation
# is turned off for them: ThreadSanitizer cannot map its shadow memory under the largest
# randomisation some kernels use.
tsan=${RAIDMON_TSAN_BUILD:-build/tsan}
engine=(monitor link notify discovery progress)
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAIDMON_WERROR=ON \
      -DRAIDMON_SANITIZE=thread -DRAIDMON_BUILD_BENCH=OFF -DRAIDMON_BUILD_UI=OFF
cmake --build "$tsan" -j "$(nproc)" --target "${engine[@]/%/_tests}" discovery_namespace_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for area in "${engine[@]}"; do
    setarch "$(uname -m)" -R ctest --test-dir "$tsan/tests/$area" -j2 --output-on-failure \
        --timeout 300
done
