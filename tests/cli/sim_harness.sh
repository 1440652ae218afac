# Sourced by the command-line tests after `sim` is set: a work folder that is removed at exit
# together with every process listed in `pids`, and `start_sim SCENARIO`, which runs raidsim on
# it (control socket $work/ctl.sock, output $work/sim.log) and waits until it is ready.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
start_sim() {
    "$sim" --scenario "$1" --control "$work/ctl.sock" >"$work/sim.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -q ready "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
}
