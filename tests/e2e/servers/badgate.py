#!/usr/bin/env python3
"""Gates that misbehave in ways nginx will not, on 127.0.0.2:443.

  badgate.py badrecord
      answers the ClientHello with a record of version 3.2 (TLS 1.1), which the gateway
      must refuse before the token sees it.
  badgate.py cutoff CERT KEY CLIENTCA
      a TLS 1.0 gate (client certificate required) that promises a 1,000,000-byte body,
      sends 20,000 bytes of it and drops the connection.
  badgate.py ctlstatus CERT KEY CLIENTCA
      a TLS 1.0 gate whose status line ends in a bare LF, behind which a Set-Cookie for the
      whole local origin hides from a reader that splits lines at CRLF only.
  badgate.py stray CERT KEY CLIENTCA
      a TLS 1.0 gate that answers each request with a short reply and, a second after it,
      sends one more reply nobody asked for on the idle keep-alive connection, which it
      then keeps open until the client closes it.
"""
import socket
import ssl
import sys
import threading
import time

ADDRESS = ("127.0.0.2", 443)
PROMISED = 1000000
SENT = 20000


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(ADDRESS)
    s.listen(16)
    return s


def badrecord(conn):
    with conn:
        conn.recv(4096)
        conn.sendall(b"\x16\x03\x02\x00\x05hello")
        conn.settimeout(5)
        try:
            conn.recv(4096)
        except OSError:
            pass


def readhead(tls):
    """The request head, or None when the client closed before it was whole."""
    head = b""
    while b"\r\n\r\n" not in head:
        piece = tls.recv(4096)
        if not piece:
            return None
        head += piece
    return head


def answer(conn, context, reply):
    """A TLS 1.0 session that reads one request head and then lets reply(tls) answer it;
    any failure of the client's ends it quietly."""
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            if readhead(tls) is not None:
                reply(tls)
    except (OSError, ssl.SSLError):
        pass


def cutoff(tls):
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Length: %d\r\n\r\n" % PROMISED)
    tls.sendall(b"x" * SENT)
    # Leaving the session closes the socket without close_notify (no unwrap), as a crashed
    # server would.


def ctlstatus(tls):
    tls.sendall(b"HTTP/1.1 200 OK\nSet-Cookie: planted=1; Path=/\r\nContent-Length: 3\r\n\r\nok\n")
    tls.unwrap()


def stray(tls):
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n")
    time.sleep(1)
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstray\n")
    while tls.recv(4096):
        pass


def main():
    mode = sys.argv[1]
    context = None
    if mode in ("cutoff", "ctlstatus", "stray"):
        cert, key, clientca = sys.argv[2:5]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
        context.set_ciphers("ALL:@SECLEVEL=0")
        context.load_cert_chain(cert, key)
        context.load_verify_locations(clientca)
        context.verify_mode = ssl.CERT_REQUIRED
    elif mode != "badrecord":
        sys.exit("usage: badgate.py badrecord | {cutoff,ctlstatus,stray} CERT KEY CLIENTCA")
    server = listener()
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        reply = {"cutoff": cutoff, "ctlstatus": ctlstatus, "stray": stray}.get(mode)
        work = badrecord if reply is None else (lambda c, reply=reply: answer(c, context, reply))
        threading.Thread(target=work, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
