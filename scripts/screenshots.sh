#!/usr/bin/env bash
# Runs the desktop program against the demo scenario under a virtual display and saves pictures
# of the main window and of each dialog, in English (*_en.png) and Traditional Chinese (*_zh.png).
# Usage: scripts/screenshots.sh [OUTPUT_DIR]   (default build/screenshots)
# Environment: RAIDMON_BUILD (build/dev), RAIDMON_SHOT_WAIT (seconds the agents report before the
# pictures, 10), RAIDMON_SHOT_NET (the demo's subsystems move from 127.0.0.21-24 to NET.21-24),
# RAIDMON_SHOT_WM (openbox runs as the window manager when installed, so the pictures show the
# window frames; "required": fail without it, "none": plain window contents).
# Exits 77 when no virtual display can be started here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${RAIDMON_BUILD:-build/dev}")
out=$(realpath -m "${1:-build/screenshots}")
net=${RAIDMON_SHOT_NET:-127.0.0}
mkdir -p "$out"
for tool in "$build/sim/raidsim" "$build/tests/ui/raidmon_screenshots"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed (scripts/deps.sh test installs it)" >&2
    exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The demo scenario, moved to the chosen loopback addresses.
sed "s/127\.0\.0\.2\([1-4]\)/$net.2\1/g" sim/scenarios/demo.json >"$work/demo.json"
"$build/sim/raidsim" --scenario "$work/demo.json" --control "$work/sim.sock" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/sim.out" ] && kill -0 "${pids[0]}" 2>/dev/null ||
    { echo "raidsim did not start:" >&2; cat "$work/sim.out" >&2; exit 1; }

# Xvfb picks a free display itself and writes its number to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "${pids[1]}" 2>/dev/null || break
    sleep 0.1
done
if ! [ -s "$work/display" ]; then
    echo "Xvfb cannot start here:" >&2
    cat "$work/xvfb.log" >&2
    exit 77
fi
display=:$(head -n1 "$work/display")

# A window manager of its own on that display, started with a private configuration folder.
wm=${RAIDMON_SHOT_WM:-auto}
frames=()
if [ "$wm" != none ] && command -v openbox >/dev/null; then
    mkdir -p "$work/config"
    DISPLAY=$display XDG_CONFIG_HOME=$work/config openbox --sm-disable \
        --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -e "$work/wm-ready" ] && break
        kill -0 "${pids[2]}" 2>/dev/null || break
        sleep 0.1
    done
    [ -e "$work/wm-ready" ] || { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }
    frames=(--frames)
elif [ "$wm" = required ]; then
    echo "openbox is not installed (scripts/deps.sh test installs it)" >&2
    exit 1
fi

# A session of our own: no D-Bus, no accessibility bus, a private runtime folder.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
# A sanitizer build reports what system libraries keep until exit; those are not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$PWD/tests/ui/lsan.supp

# The login is switched off (the digest of the no-password marker) so the run needs no typing.
marker=$(printf %s 503914162735 | md5sum | cut -d' ' -f1)
agents=("$net.21" "$net.22" "$net.23" "$net.24:7890" "$net.24:7891")
for lang in en zh; do
    language=1; [ "$lang" = zh ] && language=0
    mkdir -p "$work/$lang"
    printf '[General]\nLanguage=%s\n[Security]\nLoginP=%s\n' "$language" "$marker" >"$work/$lang/raidmon.ini"
    (cd "$work/$lang" && DISPLAY=$display "$build/tests/ui/raidmon_screenshots" --out "$out" \
        --suffix "$lang" --ini "$work/$lang/raidmon.ini" --wait "${RAIDMON_SHOT_WAIT:-10}" \
        "${frames[@]}" "${agents[@]}")
done
ls "$out"
