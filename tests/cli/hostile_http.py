#!/usr/bin/env python3
"""Hostile clients of an HTTP port, for the metrics endpoint's tests and measurements.

Usage: hostile_http.py HOST PORT MODE [N]
  head-gzip   sends the request line and headers of a 1 MB gzip POST and no body; prints the
              answer's status line (or "no answer") and "closed" when the server closed the
              connection within 10 s, and exits 0
  post-gzip   sends a whole 1 MB gzip POST (a gigabyte of zeros when inflated); prints the
              answer's status line or "no answer"
  idle N      opens N connections that send nothing; prints "open K" (K accepted by the
              kernel) and "closed C" (closed by the server within 1 s), then holds the others
              until killed
  slow N      opens N connections that send a request a byte every half second until killed;
              prints "ready" once all are connected
"""
import socket
import sys
import time
import zlib


def connect(host, port):
    s = socket.create_connection((host, port), timeout=5)
    s.setblocking(True)
    return s


def answer_of(s, wait):
    s.settimeout(wait)
    data = b""
    closed = False
    deadline = time.monotonic() + wait
    try:
        while time.monotonic() < deadline:
            chunk = s.recv(4096)
            if not chunk:
                closed = True
                break
            data += chunk
    except socket.timeout:
        pass
    except OSError:
        closed = True
    first = data.split(b"\r\n", 1)[0].decode("latin-1") if data else "no answer"
    return first, closed


def gzip_of_zeros(size):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b"\0" * (1 << 20)
    out = []
    total = 0
    while total < size:
        out.append(packer.compress(block))
        total = sum(map(len, out))
    out.append(packer.flush())
    return b"".join(out)


def main():
    host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    n = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    head = ("POST /metrics HTTP/1.1\r\nHost: %s\r\nContent-Type: text/plain\r\n"
            "Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n")
    if mode == "head-gzip":
        s = connect(host, port)
        s.sendall((head % (host, 1 << 20)).encode())
        first, closed = answer_of(s, 10)
        print(first)
        print("closed" if closed else "open")
    elif mode == "post-gzip":
        body = gzip_of_zeros(1 << 20)
        s = connect(host, port)
        try:
            s.sendall((head % (host, len(body))).encode() + body)
        except OSError:
            pass
        print(answer_of(s, 10)[0])
    elif mode == "idle":
        held = []
        for _ in range(n):
            try:
                held.append(connect(host, port))
            except OSError:
                pass
        time.sleep(1)
        closed = 0
        for s in held:
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    closed += 1
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
        print("open %d" % len(held))
        print("closed %d" % closed, flush=True)
        time.sleep(3600)
    elif mode == "slow":
        held = [connect(host, port) for _ in range(n)]
        for s in held:
            s.sendall(b"GET /metrics HTTP/1.1\r\n")
        print("ready", flush=True)
        while True:
            time.sleep(0.5)
            for s in list(held):
                try:
                    s.send(b"X")
                except OSError:
                    held.remove(s)
                    try:
                        held.append(connect(host, port))
                        held[-1].sendall(b"GET /metrics HTTP/1.1\r\n")
                    except OSError:
                        pass
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
