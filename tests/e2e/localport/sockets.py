#!/usr/bin/env python3
"""The other ends of the local port, for the bed's tests.

  sockets.py listen ADDRESS PORT LOG   listens (a squatter), accepts every connection and
                                       writes one line per connection to LOG:
                                       "connection BYTES" once the peer has closed
  sockets.py silent N ADDRESS PORT     opens N connections that never send a byte (what a
                                       page's preconnects leave), keeps them until killed
  sockets.py mapped PORT PATH          one GET of PATH from an IPv6 socket to
                                       ::ffff:127.0.0.1 (a Java client's default), prints
                                       the status line
Each prints "ready" once it listens or holds its connections.
"""
import socket
import sys
import threading
import time


def family(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def listen(address, port, log):
    s = socket.socket(family(address), socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family(address) == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((address, port))
    s.listen(16)
    print("ready", flush=True)

    def record(c):
        total = 0
        c.settimeout(30)
        try:
            while True:
                data = c.recv(65536)
                if not data:
                    break
                total += len(data)
        except OSError:
            pass
        with open(log, "a") as f:
            f.write("connection %d\n" % total)
        c.close()

    while True:
        c, _ = s.accept()
        threading.Thread(target=record, args=(c,), daemon=True).start()


def silent(n, address, port):
    held = []
    for _ in range(n):
        c = socket.socket(family(address), socket.SOCK_STREAM)
        c.connect((address, port))
        held.append(c)
    print("ready", flush=True)
    time.sleep(600)


def mapped(port, path):
    c = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    c.settimeout(10)
    c.connect(("::ffff:127.0.0.1", port))
    c.sendall(("GET %s HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % (path, port)).encode())
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = c.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    print(data.split(b"\r\n")[0].decode("latin-1") or "closed", flush=True)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "listen":
        listen(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif mode == "silent":
        silent(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    elif mode == "mapped":
        mapped(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit("unknown mode " + mode)
