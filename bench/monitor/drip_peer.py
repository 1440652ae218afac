#!/usr/bin/env python3
"""A controller that turns hostile, for bench/monitor/drip_watchdog.sh.

Usage: drip_peer.py LISTEN_ADDRESS CONTROLLER_ADDRESS AFTER_SECONDS

Listens on LISTEN_ADDRESS:7890 and relays each request to the (simulated) controller at
CONTROLLER_ADDRESS:7890 and its answer back, until AFTER_SECONDS have passed since the first
request.  From then on it answers a request with a header announcing a 60,000-byte frame and then
sends one byte every 0.8 s, reading no request meanwhile, as a single-threaded controller stuck in
a slow answer would.  Loopback only.
"""
import select
import socket
import sys
import time

listen, controller, after = sys.argv[1], sys.argv[2], float(sys.argv[3])
peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
peer.bind((listen, 7890))
relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
first = None
while True:
    request, sender = peer.recvfrom(65536)
    first = first or time.monotonic()
    if time.monotonic() - first < after:
        relay.sendto(request, (controller, 7890))
        if select.select([relay], [], [], 1.0)[0]:
            peer.sendto(relay.recv(65536), sender)
        continue
    print("%.1f s: dripping" % (time.monotonic() - first), flush=True)
    peer.sendto(bytes([0x5E, 0x01, 0x61, 0x5A, 0xEA, 0x00]), sender)
    for _ in range(59994):
        time.sleep(0.8)
        peer.sendto(b"\x00", sender)
