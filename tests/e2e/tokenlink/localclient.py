#!/usr/bin/env python3
"""A small raw client of the gateway's local port for the end-to-end tests.

It speaks to 127.0.0.1:28016 the way the installer does: one request per connection, the
reply read until the gateway closes the connection (a reply that does not end in a close
within the time limit is a failure).

  localclient.py login SID0 ACCOUNT PIN      LOGIN, then GET_SYS_INFO_ID with SID2;
                                             prints "sid2=..." and "serial=..."
  localclient.py setmc SID2 PADDING NAME GATEHOST GATEURL
                                             SET_MC_D_ID with a record padded by comment
                                             lines to PADDING bytes; prints the retcode
  localclient.py weblogin SID0 ACCOUNT PIN   the token's login page form; prints sid2
  localclient.py choose SID2 NAME            picks the business system NAME (or the
                                             NAME-th, when a number) on the token's page;
                                             prints the chosen page's status line
  localclient.py upload PATH SIZE            a POST with a SIZE-byte body; prints the status
                                             line of the reply
"""
import re
import socket
import sys
import urllib.parse

ADDRESS = ("127.0.0.1", 28016)


def exchange(request, timeout=30.0):
    with socket.create_connection(ADDRESS, timeout=timeout) as s:
        s.sendall(request)
        reply = b""
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                raise SystemExit("the gateway kept the connection open after %d reply bytes" % len(reply))
            if not chunk:
                return reply
            reply += chunk


def post(sid, body, extra=b""):
    # Exactly the installer's request: no Host, these two headers in this order.
    request = (b"POST /lumekolocal/" + sid.encode() + b"/ HTTP/1.1\r\n"
               b"Content-Type: text/html; charset=windows-1251\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n" + extra + b"\r\n" + body)
    return exchange(request)


def field(reply, name):
    m = re.search(re.escape(name.encode()) + b'="([^"]*)"', reply)
    return None if m is None else m.group(1).decode("cp1251")


def require(cond, message, reply=b""):
    if not cond:
        raise SystemExit(message + ("\n" + reply[:600].decode("cp1251", "replace") if reply else ""))


def login(sid0, account, pin):
    reply = post(sid0, ("user=%s&pin=%s&id=LOGIN" % (account, pin)).encode())
    require(field(reply, "retcode") == "1", "LOGIN failed", reply)
    sid2 = field(reply, "sid2")
    require(sid2, "no sid2", reply)
    print("sid2=" + sid2)
    reply = post(sid2, b"id=GET_SYS_INFO_ID")
    require(field(reply, "retcode") == "1", "GET_SYS_INFO_ID failed", reply)
    for name in ("serial", "devcfg", "rnginitdate"):
        require(field(reply, name) is not None, "no %s" % name, reply)
    print("serial=" + field(reply, "serial"))


def setmc(sid2, padding, name, gatehost, gateurl):
    record = "name=%s\ngatehost=%s\ngateurl=%s\n" % (name, gatehost, gateurl)
    lines = []
    size = len(record)
    n = 0
    while size < padding:
        line = "# padding line %06d %s\n" % (n, "x" * 40)
        lines.append(line)
        size += len(line)
        n += 1
    # The fields come last, after every piece boundary: a byte lost or repeated on the way
    # breaks the percent-encoding or the record, and the token refuses it.
    text = "".join(lines) + record
    body = b"data=" + urllib.parse.quote(text, safe="").encode() + b"&id=SET_MC_D_ID"
    reply = post(sid2, body)
    print("retcode=%s bytes=%d" % (field(reply, "retcode"), len(body)))


def weblogin(sid0, account, pin):
    reply = post(sid0, ("user=%s&pin=%s&id=WEBLOGIN" % (account, pin)).encode())
    m = re.search(rb'action="/lumekolocal/([^/"]+)/"', reply)
    require(reply.startswith(b"HTTP/1.1 200") and m is not None, "web login failed", reply)
    print("sid2=" + m.group(1).decode())


def choose(sid2, name):
    page = post(sid2, b"")
    text = page.decode("cp1251", "replace")
    # Each system is a form with a hidden bs number next to its name.
    number = name if name.isdigit() else None
    for m in [] if number else re.finditer(r'name="bs" value="(\d+)"', text):
        window = text[m.end():text.find("</form>", m.end())]
        if name in window:
            number = m.group(1)
            break
    require(number is not None, "no business system named %s on the page" % name, page)
    reply = post(sid2, ("bs=%s&id=CHOOSE_BS" % number).encode())
    print(reply.split(b"\r\n", 1)[0].decode())


def upload(path, size):
    request = (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1:28016\r\n"
               b"Content-Type: application/octet-stream\r\nContent-Length: " + str(size).encode() +
               b"\r\n\r\n" + b"u" * size)
    reply = exchange(request)
    print(reply.split(b"\r\n", 1)[0].decode())


def main(argv):
    commands = {"login": (login, 3), "setmc": (setmc, 5), "weblogin": (weblogin, 3), "choose": (choose, 2),
                "upload": (upload, 2)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        raise SystemExit(__doc__)
    fn, _ = commands[argv[1]]
    args = argv[2:]
    if argv[1] == "setmc":
        args = [args[0], int(args[1])] + args[2:]
    if argv[1] == "upload":
        args = [args[0], int(args[1])]
    fn(*args)


if __name__ == "__main__":
    main(sys.argv)
