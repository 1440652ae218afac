#!/usr/bin/env python3
"""A minimal controller on one UDP address, written apart from the C++ code so that the
command-line test checks the program against an independent encoding of the frames."""
import socket
import sys


def frame(payload: bytes) -> bytes:
    head = bytes([0x5E, 0x01, 0x61, len(payload) & 0xFF, len(payload) >> 8]) + payload
    return head + bytes([sum(head[3:]) & 0xFF])


def sys_info() -> bytes:
    record = bytearray(256)

    def put(offset, data):
        record[offset:offset + len(data)] = data

    put(0, b"Tavro QEL-7730 RAID Controller")
    put(40, b"FAKE000123")
    put(56, b"V1.49 2026-02-01")
    put(72, b"V1.21")
    put(104, b"QEL7730")
    put(140, (1024).to_bytes(4, "little"))
    put(148, (512).to_bytes(4, "little"))
    record[189] = 2
    return bytes(record)


def main():
    address, port, ready_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    # --corrupt-names: every name request after the first (the transport's probe) is answered
    # with a wrong checksum, while the other requests are answered as usual.
    corrupt_names = "--corrupt-names" in sys.argv[4:]
    names_asked = 0
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # Simulators of other tests may hold the wildcard address on the same port for discovery
    # broadcasts; with SO_REUSEADDR on both sides this address-bound socket still binds.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, port))
    sock.settimeout(30)
    open(ready_file, "w").close()
    name = b"Tavro RAID Subsystem" + b"QEL-7730" + bytes(16)
    while True:
        try:
            request, peer = sock.recvfrom(2048)
        except socket.timeout:
            return
        command = request[5] if len(request) > 5 else 0
        if command == 0x13:
            names_asked += 1
            answer = frame(name)
            if corrupt_names and names_asked > 1:
                answer = answer[:-1] + bytes([answer[-1] ^ 0xFF])
            sock.sendto(answer, peer)
        elif command == 0x23:
            sock.sendto(frame(sys_info()), peer)
        else:
            sock.sendto(frame(b"A"), peer)


if __name__ == "__main__":
    main()
