# Sourced by the command-line tests (bash, `set -euo pipefail`) once they have their arguments:
#   here              the tests' folder (absolute)
#   work              a fresh folder, removed at exit (kept when KEEP is set, to look at after
#                     a failure)
#   pids              processes to end at exit: each one listed gets SIGTERM and is waited for
#   start_sim [FILE]  runs raidsim ($sim) on the scenario FILE, or on the scenario read from
#                     standard input (kept as $work/scenario.json), with control socket
#                     $work/ctl.sock and output $work/sim.log; returns once it is ready, and
#                     fails with its output when it never is
#   simctl ARGS...    a control request to that simulator, its answer on standard output
#   start_sink ADDRESS PORT
#                     the SMTP sink (smtp_sink.py) on ADDRESS:PORT, the mails it takes in
#                     $work/mails; returns once it listens
#   wait_file FILE    waits up to 5 s for FILE to appear
#   wait_grep FILE ERE SECONDS
#                     waits until a line of FILE matches ERE; fails (returns 1) after SECONDS
#   check FILE ERE    fails, showing FILE, unless a line of FILE matches ERE
#   $work/none.ini    an empty ini file (every setting its default): --ini must name a file that
#                     is there
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
: >"$work/none.ini"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
start_sim() {
    if [ $# -eq 0 ]; then
        cat >"$work/scenario.json"
        set -- "$work/scenario.json"
    fi
    "$sim" --scenario "$1" --control "$work/ctl.sock" >"$work/sim.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    for _ in $(seq 100); do
        grep -q '^raidsim ready' "$work/sim.log" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "raidsim did not get ready on $1:" >&2
    cat "$work/sim.log" >&2
    return 1
}
simctl() { "$sim" ctl --control "$work/ctl.sock" "$@"; }
wait_file() {
    for _ in $(seq 50); do [ -e "$1" ] && return 0; sleep 0.1; done
}
wait_grep() {
    for _ in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
start_sink() {
    python3 "$here/smtp_sink.py" "$1" "$2" "$work/mails" "$work/sink-ready" &
    pids+=($!)
    wait_file "$work/sink-ready"
}
check() { grep -qE "$2" "$1" || { echo "missing in $1: $2" >&2; cat "$1" >&2; exit 1; }; }
