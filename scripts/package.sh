#!/usr/bin/env bash
# Builds the Debian package build/package/raidmon_<version>_amd64.deb (optimised, into /usr)
# and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DRAIDMON_BUILD_TESTS=OFF -DRAIDMON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/raidmon_*_amd64.deb
