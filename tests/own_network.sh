#!/bin/sh
# Usage: own_network.sh PROGRAM [ARGS...]
# Runs a test program in a network namespace of its own (a fresh loopback) where one can be made,
# as in CI.  Test cases run in parallel, and other checkouts' test runs on the same machine, then
# never share a controller address: a second simulator bound to the same address and port would
# otherwise take requests meant for another test's simulator, and both tests would fail.
# Without the privilege for a namespace the program runs on the machine's own loopback.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
