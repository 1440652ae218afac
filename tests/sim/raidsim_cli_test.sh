#!/usr/bin/env bash
# raidsim as a program: one ready line, `raidsim ctl` reaches it, usage errors exit 2.
# Usage: raidsim_cli_test.sh RAIDSIM DEMO_JSON
set -euo pipefail
raidsim=$1
demo=$2
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The demo moved to addresses of this test, without broadcast sockets.
sed -e 's/"127\.0\.0\.2\([1-4]\)"/"127.0.5.2\1"/g' -e 's/"timeScale": 1.0/"timeScale": 1.0, "broadcast": false/' \
    "$demo" >"$work/demo.json"
sock="$work/ctl.sock"

"$raidsim" --scenario "$work/demo.json" --control "$sock" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 50); do
    [ -s "$work/out" ] && break
    sleep 0.1
done
grep -qx "raidsim ready: 4 subsystems, 5 controllers, control $sock" "$work/out" || {
    echo "no ready line:"; cat "$work/out" "$work/err"; exit 1; }

"$raidsim" ctl --control "$sock" silent target=127.0.5.22 | grep -q '"ok":true'
"$raidsim" ctl --control "$sock" list | grep -q '"silent":true,"target":"127.0.5.22:7890"'
"$raidsim" ctl --control "$sock" --json '{"cmd":"state","target":"127.0.5.24:7891"}' | grep -q '"serial":"Y24D0000B"'
if "$raidsim" ctl --control "$sock" silent target=127.0.9.9 >/dev/null; then
    echo "ctl to an unknown target succeeded"; exit 1
fi

set +e
"$raidsim" >/dev/null 2>&1; [ $? -eq 2 ] || { echo "no scenario: expected exit 2"; exit 1; }
"$raidsim" ctl --control "$work/none.sock" list >/dev/null 2>&1; [ $? -eq 1 ] || { echo "dead socket: expected exit 1"; exit 1; }
"$raidsim" --scenario "$work/missing.json" >/dev/null 2>&1; [ $? -eq 1 ] || { echo "missing scenario: expected exit 1"; exit 1; }
set -e

kill -TERM "$pid"
wait "$pid"
[ ! -e "$sock" ] || { echo "control socket left behind"; exit 1; }
echo "ok"
