#!/usr/bin/env bash
# Usage: bench/cli/status_exchanges.sh BUILD_DIR
# Runs `raidmonctl status` once against a simulated subsystem with 128 raid-set slots (three raid
# sets, four volume sets) and prints how many request/answer exchanges it made (from --trace)
# and how long it took.  Loopback only: 127.0.81.1.
set -euo pipefail
build=$1
ctl=$(realpath "$build/src/cli/raidmonctl") sim=$(realpath "$build/sim/raidsim")
work=$(mktemp -d)
cat >"$work/scenario.json" <<'JSON'
{
 "timeScale": 1, "broadcast": false,
 "subsystems": [{
  "address": "127.0.81.1",
  "sysInfo": {"family": 2, "devicePorts": 12, "raidSetLimit": 128, "volumeSetLimit": 128},
  "devices": [{"port": 0, "capacityGB": 4000}, {"port": 1, "capacityGB": 4000},
              {"port": 2, "capacityGB": 4000}, {"port": 3, "capacityGB": 4000},
              {"port": 4, "capacityGB": 4000}, {"port": 5, "capacityGB": 4000}],
  "raidSets": [{"number": 0, "members": [0, 1]}, {"number": 5, "members": [2, 3]},
               {"number": 127, "members": [4, 5]}],
  "volumeSets": [{"number": 0, "raidSet": 0, "capacityGB": 1000},
                 {"number": 1, "raidSet": 0, "capacityGB": 1000},
                 {"number": 2, "raidSet": 5, "capacityGB": 1000},
                 {"number": 3, "raidSet": 127, "capacityGB": 1000}]
 }]
}
JSON
"$sim" --scenario "$work/scenario.json" --control "$work/ctl.sock" >"$work/sim.log" 2>&1 &
simpid=$!
trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q ready "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
start=$(date +%s.%N)
"$ctl" --ini "$work/none.ini" --timeout 2 --trace "$work/trace" status 127.0.81.1 >"$work/out"
end=$(date +%s.%N)
grep -q '^  #127 ' "$work/out" || { cat "$work/out" >&2; exit 1; }
printf 'status of 128 raid-set slots: %d exchanges, %.1f s\n' \
    "$(grep -c exchange: "$work/trace")" "$(awk "BEGIN { print $end - $start }")"
