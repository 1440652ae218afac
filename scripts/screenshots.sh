#!/usr/bin/env bash
# Runs the desktop program against the demo scenario under a virtual display and saves pictures
# of the main window (English and Traditional Chinese) and of each dialog.
# Usage: scripts/screenshots.sh [OUTPUT_DIR]   (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${RAIDMON_BUILD:-build/dev}
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
for tool in "$build/sim/raidsim" "$build/tests/ui/raidmon_screenshots"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

"$build/sim/raidsim" --scenario sim/scenarios/demo.json --control "$work/sim.sock" >"$work/sim.out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "raidsim did not start" >&2; exit 1; }

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The login is switched off (the digest of the no-password marker) so the run needs no typing.
marker=$(printf %s 503914162735 | md5sum | cut -d' ' -f1)
agents=(127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.24:7890 127.0.0.24:7891)
for lang in en zh; do
    language=1; [ "$lang" = zh ] && language=0
    mkdir -p "$work/$lang"
    printf '[General]\nLanguage=%s\n[Security]\nLoginP=%s\n' "$language" "$marker" >"$work/$lang/raidmon.ini"
    (cd "$work/$lang" && DISPLAY=$display QT_QPA_PLATFORM=xcb \
        "$root/$build/tests/ui/raidmon_screenshots" --out "$out" --suffix "$lang" \
        --ini "$work/$lang/raidmon.ini" --wait "${RAIDMON_SHOT_WAIT:-10}" "${agents[@]}")
done
ls "$out"
