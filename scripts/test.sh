#!/usr/bin/env bash
# Builds raidmon with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# runs the engine's threaded tests again under ThreadSanitizer.  It first checks the layout of
# the C++ files.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/check_format.sh
build=${RAIDMON_TEST_BUILD:-build/test}
# Line tables are all the sanitizers' reports need; full debug information would make every
# compile and link of the two trees a sixth slower.
debug_info=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAIDMON_WERROR=ON \
      "-DRAIDMON_SANITIZE=address;undefined" -DRAIDMON_BUILD_BENCH=OFF "${debug_info[@]}"
cmake --build "$build" -j "$(nproc)"
# The UI program must stay Qt-free below src/ui: the command-line front-end links no Qt.
if [ -x "$build/src/cli/raidmonctl" ] && ldd "$build/src/cli/raidmonctl" | grep -q libQt; then
    echo "raidmonctl links Qt" >&2
    exit 1
fi
# The engine's threads are also tested under ThreadSanitizer: the monitor, link, notification,
# discovery and progress tests, from a second build that compiles only what they need.  That
# build, and then the clang build of the fuzz targets, run at low priority while the tests below
# run, since they spend most of their time waiting on time-outs and peers.
tsan=${RAIDMON_TSAN_BUILD:-build/tsan}
engine=(monitor link notify discovery progress)
tsan_log=$(mktemp)
set -m # its own process group, so that an early exit stops the whole build
(
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAIDMON_WERROR=ON \
          -DRAIDMON_SANITIZE=thread -DRAIDMON_BUILD_BENCH=OFF -DRAIDMON_BUILD_UI=OFF \
          "${debug_info[@]}" &&
    nice -n 10 cmake --build "$tsan" -j "$(nproc)" \
          --target "${engine[@]/%/_tests}" discovery_namespace_tests &&
    nice -n 10 scripts/fuzz.sh build
) >"$tsan_log" 2>&1 &
tsan_build=$!
set +m
trap 'kill -- -"$tsan_build" 2>/dev/null || true; rm -f "$tsan_log"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j2 --output-on-failure --timeout 300

if ! wait "$tsan_build"; then
    cat "$tsan_log" >&2
    echo "the ThreadSanitizer or fuzz build failed" >&2
    exit 1
fi
# Address randomisation is turned off for these: ThreadSanitizer cannot map its shadow memory
# under the largest randomisation some kernels use.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for area in "${engine[@]}"; do
    setarch "$(uname -m)" -R ctest --test-dir "$tsan/tests/$area" -j2 --output-on-failure \
        --timeout 300
done
# The fuzz targets (built with clang beside the ThreadSanitizer build) each replay their seeds
# and fuzz for a few seconds, so a parser change that crashes on a seed fails here.
scripts/fuzz.sh replay
