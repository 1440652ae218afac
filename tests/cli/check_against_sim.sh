#!/usr/bin/env bash
# Usage: check_against_sim.sh RAIDMONCTL RAIDSIM
# Runs `raidmonctl check` against simulated subsystems in several states and checks each exit
# status and output line (one line on stdout, nothing on stderr).
set -euo pipefail
ctl=$1 sim=$2
. "$(dirname "$0")/harness.sh"
start_sim "$here/check_scenario.json"
sleep 0.5 # the timeline's first steps

perf='temp_controller=41 temp_hdd_1=36 battery_battery=96%;;;0;100'
failures=0
# exit status | arguments | the whole output line (an extended regular expression)
while IFS='|' read -r want args line; do
    [ -n "$want" ] || continue
    set +e
    # shellcheck disable=SC2086 # the arguments are split on purpose
    # The time-out bounds the whole check: a few seconds for these small subsystems.
    "$ctl" --ini "$work/none.ini" --timeout 5 check $args >"$work/out" 2>"$work/err"
    code=$?
    set -e
    if [ "$code" -ne "$want" ] || [ "$(wc -l <"$work/out")" -ne 1 ] || [ -s "$work/err" ] ||
        ! grep -qE "^${line}\$" "$work/out"; then
        echo "check $args: exit $code (want $want), output:" >&2
        cat "$work/out" "$work/err" >&2
        echo "  wanted: $line" >&2
        failures=$((failures + 1))
    fi
done <<TABLE
0|127.0.63.1|RAID OK - raid sets 1, volume sets 1, devices 4: all normal \| ${perf}
0|127.0.63.1:7890 --warning 45 --critical 50|RAID OK - .* \| temp_controller=41;45;50 temp_hdd_1=36;45;50 .*
1|127.0.63.1 --warning 40|RAID WARNING - temperature Controller 41 C \| temp_controller=41;40; .*
2|127.0.63.1 -w 30 -c 40|RAID CRITICAL - temperature Controller 41 C, temperature HDD #1 36 C \| .*
2|127.0.63.2|RAID CRITICAL - raid set 0 degraded, volume set 0 need rebuild, device 4 failed \| ${perf}
1|127.0.63.3|RAID WARNING - volume set 0 rebuilding [0-9.]+% \| .*
2|127.0.63.4|RAID CRITICAL - power supply Power#2 failed \| .*
3|127.0.63.5|RAID UNKNOWN - 127.0.63.5:7890 is an enclosure without raid sets \(restricted mode\)
3|127.0.63.9|RAID UNKNOWN - no subsystem answers at 127.0.63.9:7890 .*
3||RAID UNKNOWN - check needs the subsystem's ADDR\[:PORT\]
3|127.0.63.1 127.0.63.2|RAID UNKNOWN - check takes one ADDR\[:PORT\], not '127.0.63.2'
3|300.1.2.3|RAID UNKNOWN - .*300.1.2.3.*
3|127.0.63.1 --warning x|RAID UNKNOWN - --warning: needs a temperature in degrees Celsius, not 'x'
3|127.0.63.1 --critical|RAID UNKNOWN - --critical: needs a value \(CELSIUS\)
3|127.0.63.1 -w 50 -c 45|RAID UNKNOWN - the warning temperature 50 is above the critical 45
3|127.0.63.1 --json|RAID UNKNOWN - unknown option '--json' .*
TABLE

# The time-out bounds the whole check, not each request: a controller that takes 1.8 s for every
# answer, each within the time-out of 2 s, gets UNKNOWN once 2 s are up, well before a plugin
# runner would kill the check (a check that waited for every answer would take half a minute).
simctl delay target=127.0.63.1 ms=1800 >/dev/null
set +e
start=$(date +%s%N)
"$ctl" --ini "$work/none.ini" --timeout 2 check 127.0.63.1 >"$work/out" 2>"$work/err"
code=$?
took=$((($(date +%s%N) - start) / 1000000))
set -e
simctl delay target=127.0.63.1 ms=0 >/dev/null
if [ "$code" -ne 3 ] || [ "$took" -ge 10000 ] || [ -s "$work/err" ] ||
    ! grep -qxE 'RAID UNKNOWN - 127\.0\.63\.1:7890: the check timed out after 2 s' "$work/out"; then
    echo "check --timeout 2 of a slow controller: exit $code after $took ms, output:" >&2
    cat "$work/out" "$work/err" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "check against the simulator: ok"
