#!/usr/bin/env python3
"""Churn through the gateway, as a browser makes it, with faults injected at random.

Several workers fetch files of known SHA-256 from the gate and (under /auxch) the
auxiliary server on keep-alive connections, counted and chunked; between them they load
token pages and stream uploads to the token (and to the gate, with "Expect: 100-continue"), cancel a share of downloads and uploads
mid-way with a reset (SO_LINGER 0), open bursts of more connections than the gateway has
slots, and send "Connection: close" so that gate channels need fresh TLS sessions. A fault
thread meanwhile resets the card from another PC/SC client, reloads or restarts nginx and
kills gate connections, and records when each fault ran.

Every request is bounded by a timeout. A connection opened while this client already
held 32 (the gateway's slots) and closed before any reply byte is the gateway's overflow
close, by design, and is counted apart. Any other failure (an error page of the gateway, an empty
or cut reply, an unexpected status, a refused connection) counts as caused by a fault when
it overlaps a fault's span widened by the grace window; any other failure is unexplained.
Bytes that differ from the known content and requests that hang fail the run whatever the
faults did. After the churn the gateway must serve a clean request on each route.

Only 127.0.0.1:28016 is spoken to; the faults use the bed's own tools.

  churnclient.py --config FILE

FILE holds KEY=VALUE lines (written by churn.sh): SECONDS, WORKERS, TIMEOUT, GRACE, SEED,
FAULTS (0/1), MANIFEST (lines "name size sha256" of the files under /churn/n/ and
/churn/c/), SID0, SOFTTOKEN, CONTROL, NGINXCONF, NGINXPID, GATEPORTS (ports whose
connections may be killed), REPORT (the JSON summary written at the end).
"""
import collections
import hashlib
import json
import os
import random
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

ADDRESS = ("127.0.0.1", 28016)
SLOTS = 32  # the gateway's browser connections; one more is closed at once, unanswered
# How long after this client closed a connection the gateway may still hold its slot (it
# sees the close in a later cycle, and a cycle that exchanges with the token takes time).
CLOSE_LAG = 0.5
GATEWAY_PAGE = b"Server: DOZ_Erizu"
PAGE_CODE = re.compile(rb"<br><br><h2>.*?</h2><br>(\d{4})\. ", re.S)


class Failure(Exception):
    """A request that did not end as it should; kind names how."""

    def __init__(self, kind, detail):
        super().__init__(detail)
        self.kind = kind
        self.detail = detail


def rst_close(sock):
    # A reset rather than a FIN: the way a browser tab that is closed mid-transfer ends.
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class Reader:
    """Reads one HTTP response from a socket with an absolute deadline."""

    def __init__(self, sock, deadline):
        self.sock = sock
        self.deadline = deadline
        self.buf = b""
        self.received = 0

    def more(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise Failure("hang", "no complete reply within the time limit (%d bytes)" % self.received)
        self.sock.settimeout(min(left, 5.0))
        try:
            data = self.sock.recv(262144)
        except socket.timeout:
            return True
        except ConnectionResetError:
            raise Failure("empty" if self.received == 0 else "cut", "reset after %d bytes" % self.received)
        except OSError as e:
            raise Failure("empty" if self.received == 0 else "cut", "%s after %d bytes" % (e, self.received))
        if not data:
            raise Failure("empty" if self.received == 0 else "cut", "closed after %d bytes" % self.received)
        self.received += len(data)
        self.buf += data
        return True

    def until(self, marker):
        while marker not in self.buf:
            self.more()
        i = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out

    def exactly(self, n, sink):
        while n > 0:
            if not self.buf:
                self.more()
            take = self.buf[:n]
            self.buf = self.buf[n:]
            sink(take)
            n -= len(take)

    def rest(self, sink):
        # A body that ends with the connection.
        while True:
            if self.buf:
                sink(self.buf)
                self.buf = b""
            try:
                self.more()
            except Failure as f:
                if f.kind == "hang":
                    raise
                return


def read_response(sock, deadline, sink, stop_after=None):
    """Reads a response; the body goes to sink. Returns (status, head bytes, closes).
    stop_after: give up (return None) once that many body bytes have arrived."""
    r = Reader(sock, deadline)
    while True:
        head = r.until(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        try:
            status = int(lines[0].split(b" ")[1])
        except (IndexError, ValueError):
            raise Failure("badhead", "status line %r" % lines[0][:80])
        # An interim reply (100 Continue) has no body; the final reply follows it.
        if not 100 <= status < 200 or status == 101:
            break
    fields = {}
    for line in lines[1:]:
        if b":" in line:
            k, v = line.split(b":", 1)
            fields[k.strip().lower()] = v.strip()
    got = [0]

    def counting(data):
        got[0] += len(data)
        sink(data)
        if stop_after is not None and got[0] >= stop_after:
            raise StopIteration

    closes = fields.get(b"connection", b"").lower() == b"close"
    try:
        if fields.get(b"transfer-encoding", b"").lower() == b"chunked":
            while True:
                line = r.until(b"\r\n")
                size = int(line.split(b";")[0].strip() or b"x", 16)
                if size == 0:
                    while r.until(b"\r\n") != b"\r\n":
                        pass
                    break
                r.exactly(size, counting)
                if r.until(b"\r\n") != b"\r\n":
                    raise Failure("badbody", "chunk without its CRLF")
        elif b"content-length" in fields:
            r.exactly(int(fields[b"content-length"]), counting)
        else:
            closes = True
            r.rest(counting)
    except StopIteration:
        return None
    except ValueError:
        raise Failure("badbody", "bad chunk size line")
    return status, head, closes


def classify_page(head, body):
    if GATEWAY_PAGE in head:
        m = PAGE_CODE.search(body)
        raise Failure("page" + (m.group(1).decode() if m else "?"), "the gateway's error page")


class Churn:
    def __init__(self, cfg):
        self.cfg = cfg
        self.seconds = float(cfg["SECONDS"])
        self.timeout = float(cfg["TIMEOUT"])
        self.grace = float(cfg["GRACE"])
        self.files = []
        with open(cfg["MANIFEST"]) as f:
            for line in f:
                name, size, digest = line.split()
                self.files.append((name, int(size), digest))
        self.files.sort(key=lambda x: x[1])
        self.lock = threading.Lock()
        self.records = []       # (kind of request, start, end, outcome, detail)
        self.faults = []        # (fault, start, end, ok)
        self.start = time.monotonic()
        self.end = self.start + self.seconds
        self.stopping = threading.Event()
        self.closes_ok = cfg.get("CLOSE", "1") == "1"
        self.opened = {}        # this client's open connections: socket -> (when its connect began, load then)
        self.connecting = 0     # connections this client is making right now
        self.lastfull = -1.0    # when this client last held more connections than SLOTS
        self.closes = collections.deque()  # when connections were closed, for the last CLOSE_LAG s
        self.idlecloses = 0     # keep-alive connections the gateway closed while idle
        self.resent = 0         # GETs sent again after a kept-alive connection closed unanswered
        self.unexpected = 0     # idle connections that held bytes nobody asked for

    # --- bookkeeping ---
    def record(self, what, t0, outcome, detail=""):
        with self.lock:
            self.records.append((what, t0 - self.start, time.monotonic() - self.start, outcome, detail))

    def run_request(self, what, fn, *args):
        t0 = time.monotonic()
        try:
            outcome = fn(*args) or "ok"
            self.record(what, t0, outcome)
        except Failure as f:
            self.record(what, t0, f.kind, f.detail)
            return False
        except OSError as e:
            kind = "refused" if isinstance(e, ConnectionRefusedError) else "empty"
            self.record(what, t0, kind, str(e))
            return False
        return True

    # --- requests ---
    def connect(self):
        """A new connection to the gateway. Notes whether it was opened while this client
        already held SLOTS connections (or had just closed some the gateway may not have
        seen end yet): the gateway then closes it at once, by design, when every slot is busy."""
        # Connections still being made count too, and so do those begun after this one: a
        # burst's threads connect all at once, and which of them the gateway takes in is its
        # accept order, not the order they began.
        with self.lock:
            now = time.monotonic()
            while self.closes and self.closes[0] < now - CLOSE_LAG:
                self.closes.popleft()
            self.connecting += 1
            if len(self.opened) + self.connecting + len(self.closes) > SLOTS:
                self.lastfull = now
            load = "%d open, %d connecting, %d just closed" % (len(self.opened), self.connecting - 1, len(self.closes))
        try:
            s = socket.create_connection(ADDRESS, timeout=self.timeout)
        finally:
            with self.lock:
                self.connecting -= 1
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.opened[s] = (now, load)
        return s

    def close(self, s, rst=False):
        with self.lock:
            if self.opened.pop(s, None) is not None:
                self.closes.append(time.monotonic())
        if rst:
            rst_close(s)
        else:
            s.close()

    def first(self, s, fn):
        """Runs the first exchange of a new connection: an empty reply on a connection
        opened while every slot may have been busy is the gateway's overflow close."""
        with self.lock:
            began, load = self.opened.get(s, (None, ""))
        try:
            return fn()
        except Failure as f:
            with self.lock:
                crowded = began is not None and self.lastfull >= began
            if crowded and f.kind == "empty":
                raise Failure("overflow", f.detail)
            raise Failure(f.kind, "%s; new connection, opened with %s" % (f.detail, load))

    def fetch(self, conn, prefix, rng, cancel=False, close=False):
        """One file from the gate (prefix "") or the auxiliary server ("/auxch") on the
        worker's keep-alive connection. Returns the connection to keep, or None."""
        name, size, digest = rng.choice(self.files)
        coding = rng.choice("nc")
        path = "%s/churn/%s/%s" % (prefix, coding, name)
        if conn is not None and self.closed_while_idle(conn):
            conn = None
        fresh = conn is None
        if fresh:
            conn = self.connect()
        req = "GET %s HTTP/1.1\r\nHost: localhost:28016\r\n%s\r\n" % (path, "Connection: close\r\n" if close and self.closes_ok else "")
        h = hashlib.sha256()
        n = [0]
        first = bytearray()

        def sink(data):
            h.update(data)
            n[0] += len(data)
            if len(first) < 4096:
                first.extend(data[: 4096 - len(first)])

        deadline = time.monotonic() + self.timeout
        stop = rng.randint(1, max(1, size - 1)) if cancel else None

        def exchange():
            try:
                conn.sendall(req.encode())
            except OSError as e:
                raise Failure("empty", "send: %s" % e)
            return read_response(conn, deadline, sink, stop)

        def reused():
            try:
                return exchange()
            except Failure as f:
                raise Failure(f.kind, f.detail + "; reused connection")

        try:
            got = self.first(conn, exchange) if fresh else reused()
        except Failure as f:
            self.close(conn, True)
            if fresh or f.kind != "empty":
                raise
            # A kept-alive connection that the gateway closed as this request went out (its
            # idle limit, or its slot given to a new connection while all were taken): as a
            # browser does (RFC 9112 section 9.3.1), a GET that got no byte back is sent
            # again once, on a new connection. Counted, as it is no failure.
            with self.lock:
                self.resent += 1
            conn = self.connect()
            try:
                got = self.first(conn, exchange)
            except BaseException:
                self.close(conn, True)
                raise
        except BaseException:
            self.close(conn, True)
            raise
        if got is None:
            self.close(conn, True)
            return None, "cancelled"
        status, head, closes = got
        if status != 200:
            self.close(conn, True)
            raise Failure("status%d" % status, path)
        if n[0] != size or h.hexdigest() != digest:
            self.close(conn, True)
            # An error page where a file belongs is a failure of its own kind, not corruption.
            classify_page(head, bytes(first))
            raise Failure("mismatch", "%s: %d bytes, wanted %d; sha256 %s" % (path, n[0], size, h.hexdigest()))
        if closes or close:
            self.close(conn)
            return None, "ok"
        return conn, "ok"

    def closed_while_idle(self, conn):
        # As a browser does before it reuses a connection: one the gateway has closed
        # while it sat idle is replaced, not sent on. Counted, as it is no failure.
        # A gateway that ends a connection after a reply (a channel that failed with it)
        # closes it within the same cycle; a short wait lets that close arrive first.
        try:
            if not select.select([conn], [], [], 0.01)[0]:
                return False
            conn.setblocking(False)
            try:
                data = conn.recv(1, socket.MSG_PEEK)
            except BlockingIOError:
                return False
            except OSError:
                data = b""
            self.close(conn)
            with self.lock:
                self.idlecloses += 1 if not data else 0
                self.unexpected += 1 if data else 0
            return True
        finally:
            if conn.fileno() >= 0:
                conn.setblocking(True)

    def single(self, s, send):
        """One exchange on its own new connection s, which is closed after it: send(s)
        sends the request. Returns (status, body); a gateway page raises its Failure."""
        body = bytearray()

        def exchange():
            try:
                send(s)
            except OSError as e:
                raise Failure("empty", "send: %s" % e)
            return read_response(s, time.monotonic() + self.timeout, body.extend)

        try:
            status, head, _ = self.first(s, exchange)
        finally:
            self.close(s)
        classify_page(head, bytes(body))
        return status, body

    def local_page(self):
        request = ("GET /lumekolocal/%s/ HTTP/1.1\r\nHost: localhost:28016\r\n\r\n" % self.cfg["SID0"]).encode()
        status, body = self.single(self.connect(), lambda s: s.sendall(request))
        if status != 200 or b"WEBLOGIN" not in body:
            raise Failure("status%d" % status if status != 200 else "wrongpage", "the token's start page")

    def upload(self, rng, cut=False):
        size = rng.choice([1000, 20000, 70000, 300000])
        data = os.urandom(size)
        s = self.connect()
        head = ("POST /lumekolocal/%s/upload HTTP/1.1\r\nHost: localhost:28016\r\n"
                "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % (self.cfg["SID0"], size)).encode()
        if cut:
            # The browser leaves mid-upload: part of the body, then a reset.
            try:
                s.sendall(head + data[: rng.randint(1, size - 1)])
                time.sleep(rng.uniform(0, 0.05))
            except OSError:
                pass
            finally:
                self.close(s, True)
            return "cancelled"
        status, body = self.single(s, lambda s: s.sendall(head + data))
        want = hashlib.sha256(data).hexdigest().encode()
        if status != 200:
            raise Failure("status%d" % status, "upload")
        if b'sha256="' + want + b'"' not in body or b'length="%d"' % size not in body:
            raise Failure("mismatch", "upload of %d bytes answered %r" % (size, bytes(body[:200])))

    def upload100(self, rng):
        """An upload to the gate that asks for "100 Continue" first and, as a browser does,
        sends its body when the interim reply comes or a second has passed; the gate echoes
        the body back."""
        size = rng.choice([1000, 20000, 70000])
        data = os.urandom(size)
        head = ("POST /echo HTTP/1.1\r\nHost: localhost:28016\r\nExpect: 100-continue\r\n"
                "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % size).encode()

        def send(s):
            s.sendall(head)
            select.select([s], [], [], 1.0)
            s.sendall(data)

        status, body = self.single(self.connect(), send)
        if status != 200:
            raise Failure("status%d" % status, "upload with 100-continue")
        if bytes(body) != data:
            raise Failure("mismatch", "upload of %d bytes with 100-continue echoed %d bytes" % (size, len(body)))

    def burst(self, rng):
        # More connections at once than the gateway has slots; each asks for a small file.
        count = rng.randint(33, 48)
        small = [f for f in self.files if f[1] <= 20000] or self.files[:1]
        results = []

        def one():
            conn = None
            try:
                f = rng.choice(small)
                conn = self.connect()
                body = bytearray()

                def exchange():
                    try:
                        conn.sendall(("GET /churn/n/%s HTTP/1.1\r\nHost: localhost:28016\r\n%s\r\n" % (
                            f[0], "Connection: close\r\n" if self.closes_ok else "")).encode())
                    except OSError as e:
                        raise Failure("empty", "send: %s" % e)
                    return read_response(conn, time.monotonic() + self.timeout, body.extend)

                status, head, _ = self.first(conn, exchange)
                classify_page(head, bytes(body))
                if status != 200:
                    raise Failure("status%d" % status, "burst")
                if hashlib.sha256(body).hexdigest() != f[2]:
                    raise Failure("mismatch", "burst: %s differs" % f[0])
                results.append(None)
            except Failure as e:
                results.append(e)
            except OSError as e:
                results.append(Failure("refused" if isinstance(e, ConnectionRefusedError) else "empty", str(e)))
            finally:
                if conn is not None:
                    self.close(conn)

        t0 = time.monotonic()
        threads = [threading.Thread(target=one) for _ in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(self.timeout + 5)
        if len(results) < count:
            results += [Failure("hang", "burst thread did not end")] * (count - len(results))
        for r in results:
            if r is None:
                self.record("burst", t0, "ok")
            else:
                self.record("burst", t0, r.kind, r.detail)

    def worker(self, index):
        rng = random.Random(int(self.cfg["SEED"]) * 1000 + index)
        gate = None
        aux = None
        while time.monotonic() < self.end:
            p = rng.random()
            if p < 0.40 or p >= 0.97:
                close = rng.random() < 0.15
                cancel = rng.random() < 0.12
                t0 = time.monotonic()
                try:
                    gate, outcome = self.fetch(gate, "", rng, cancel, close)
                    self.record("gate", t0, outcome)
                except (Failure, OSError) as e:
                    gate = None
                    self.record("gate", t0, *self.failure(e))
            elif p < 0.55:
                t0 = time.monotonic()
                try:
                    aux, outcome = self.fetch(aux, "/auxch", rng, rng.random() < 0.1, rng.random() < 0.1)
                    self.record("aux", t0, outcome)
                except (Failure, OSError) as e:
                    aux = None
                    self.record("aux", t0, *self.failure(e))
            elif p < 0.70:
                self.run_request("local", self.local_page)
            elif p < 0.79:
                self.run_request("upload", self.upload, rng)
            elif p < 0.82:
                self.run_request("upload100", self.upload100, rng)
            elif p < 0.88:
                # A cut upload, then at once a page: the token must answer the page.
                self.run_request("cutupload", self.upload, rng, True)
                self.run_request("local", self.local_page)
            elif p < 0.91:
                self.burst(rng)
            else:
                # A download cancelled mid-reply on a fresh connection.
                t0 = time.monotonic()
                try:
                    conn, outcome = self.fetch(None, "", rng, True, False)
                    if conn is not None:
                        self.close(conn)
                    self.record("gate", t0, outcome)
                except (Failure, OSError) as e:
                    self.record("gate", t0, *self.failure(e))
        for c in (gate, aux):
            if c is not None:
                self.close(c)

    @staticmethod
    def failure(e):
        if isinstance(e, Failure):
            return e.kind, e.detail
        return ("refused" if isinstance(e, ConnectionRefusedError) else "empty"), str(e)

    # --- faults ---
    def run(self, argv):
        return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0

    def nginx(self, *args):
        return self.run(["nginx", "-q", "-c", self.cfg["NGINXCONF"], "-g", "user root;"] + list(args))

    def fault_reset(self):
        ok = self.run([self.cfg["SOFTTOKEN"], "ctl", self.cfg["CONTROL"], "reset"])
        # The reset runs asynchronously in the card; give it time to land.
        time.sleep(0.5)
        return ok

    def fault_reload(self):
        return self.nginx("-s", "reload")

    def fault_restart(self):
        ok = self.nginx("-s", "stop")
        pid = self.cfg["NGINXPID"]
        for _ in range(200):
            if not os.path.exists(pid):
                break
            time.sleep(0.02)
        time.sleep(0.2)
        return self.nginx() and ok

    def fault_kill(self):
        # One established connection of the gateway to a server, destroyed in the kernel:
        # the gateway sees its socket fail mid-transfer.
        ports = self.cfg["GATEPORTS"].split(",")
        filt = " or ".join("dport = :%s" % p for p in ports)
        out = subprocess.run(["ss", "-Htn", "state", "established", "( %s )" % filt],
                             capture_output=True, text=True, timeout=10).stdout.split("\n")
        conns = [l.split() for l in out if l.strip()]
        if not conns:
            return True
        local, peer = random.choice(conns)[-2:]
        lport = local.rsplit(":", 1)[1]
        paddr, pport = peer.rsplit(":", 1)
        return self.run(["ss", "-K", "dst", paddr, "dport", "=", ":" + pport, "sport", "=", ":" + lport])

    def faulter(self):
        rng = random.Random(int(self.cfg["SEED"]))
        kinds = [("reset", self.fault_reset), ("reload", self.fault_reload),
                 ("restart", self.fault_restart), ("kill", self.fault_kill), ("kill", self.fault_kill)]
        while not self.stopping.wait(rng.uniform(1.5, 4.0)):
            if time.monotonic() > self.end - self.grace:
                break
            name, fn = rng.choice(kinds)
            t0 = time.monotonic()
            ok = fn()
            with self.lock:
                self.faults.append((name, t0 - self.start, time.monotonic() - self.start, ok))

    # --- the run ---
    def caused(self, t0, t1):
        for _, f0, f1, _ in self.faults:
            if t0 <= f1 + self.grace and t1 >= f0:
                return True
        return False

    def clean(self):
        """One request on each route once everything has settled; each must succeed."""
        rng = random.Random(1)
        problems = []
        for what, fn in (("gate", lambda: self.fetch(None, "", rng, close=True)),
                         ("aux", lambda: self.fetch(None, "/auxch", rng, close=True)),
                         ("local", self.local_page)):
            try:
                fn()
            except (Failure, OSError) as e:
                problems.append("%s: %s %s" % (what, *self.failure(e)))
        return problems

    def main(self):
        fault_thread = None
        if self.cfg.get("FAULTS", "1") == "1":
            fault_thread = threading.Thread(target=self.faulter)
            fault_thread.start()
        workers = [threading.Thread(target=self.worker, args=(i,)) for i in range(int(self.cfg["WORKERS"]))]
        for w in workers:
            w.start()
        for w in workers:
            w.join(self.seconds + self.timeout * 3 + 30)
        self.stopping.set()
        if fault_thread is not None:
            fault_thread.join(60)
        hung_workers = sum(1 for w in workers if w.is_alive())
        # Settle: the last fault's grace window ends, then the gateway must simply work.
        time.sleep(self.grace + 1)
        clean = self.clean()
        return self.report(clean, hung_workers)

    def report(self, clean, hung_workers):
        total = collections.Counter()
        ok = collections.Counter()
        caused = collections.Counter()
        unexplained = collections.Counter()
        fatal = collections.Counter()
        examples = []
        for what, t0, t1, outcome, detail in self.records:
            total[what] += 1
            if outcome in ("ok", "cancelled", "overflow"):
                ok[outcome] += 1
                continue
            # Whether the request went on a connection used before or a new one tells the
            # gateway's faults apart (a slot closed mid-exchange, or a new socket closed at once).
            where = "(reused)" if "reused connection" in detail else "(new)" if "new connection" in detail else ""
            key = "%s/%s%s" % (what, outcome, where)
            if outcome in ("mismatch", "hang"):
                fatal[key] += 1
                examples.append("%.2f-%.2f %s %s" % (t0, t1, key, detail))
            elif self.caused(t0, t1):
                caused[key] += 1
            else:
                unexplained[key] += 1
                if len(examples) < 40:
                    examples.append("%.2f-%.2f %s %s" % (t0, t1, key, detail))
        faults = collections.Counter(f[0] for f in self.faults)
        failedfaults = [f for f in self.faults if not f[3]]
        summary = {
            "seconds": self.seconds, "workers": int(self.cfg["WORKERS"]), "grace": self.grace,
            "requests": sum(total.values()), "by_route": dict(total), "ok": dict(ok),
            "faults": dict(faults), "fault_commands_failed": len(failedfaults),
            "caused_failures": dict(caused), "unexplained_failures": dict(unexplained),
            "fatal": dict(fatal), "hung_workers": hung_workers, "clean_end": clean or "ok",
            "idle_closes": self.idlecloses, "resent": self.resent, "unsolicited_bytes": self.unexpected, "examples": examples, "fault_times": [(f[0], round(f[1], 2), round(f[2], 2)) for f in self.faults],
        }
        with open(self.cfg["REPORT"], "w") as f:
            json.dump(summary, f, indent=1)
        print("churn: %d requests in %.0f s (%s); ok %d, cancelled on purpose %d" % (
            summary["requests"], self.seconds, ", ".join("%s %d" % kv for kv in sorted(total.items())),
            ok["ok"], ok["cancelled"]))
        print("churn: closed unanswered while all %d slots were busy (by design): %d" % (SLOTS, ok["overflow"]))
        print("churn: keep-alive connections closed by the gateway while idle (replaced, as a browser does): %d" % self.idlecloses)
        print("churn: GETs sent again on a new connection after a kept-alive one closed unanswered (as a browser does): %d" % self.resent)
        print("churn: faults %s" % (", ".join("%s %d" % kv for kv in sorted(faults.items())) or "none"))
        print("churn: failures explained by a fault (within %.1f s): %s" % (
            self.grace, ", ".join("%s %d" % kv for kv in sorted(caused.items())) or "none"))
        print("churn: failures while the gate was healthy: %s" % (
            ", ".join("%s %d" % kv for kv in sorted(unexplained.items())) or "none"))
        print("churn: corrupted or hung: %s" % (", ".join("%s %d" % kv for kv in sorted(fatal.items())) or "none"))
        print("churn: clean request at the end: %s" % ("ok" if not clean else "; ".join(clean)))
        for e in examples[:40]:
            print("churn:   " + e)
        bad = bool(unexplained or fatal or clean or hung_workers or failedfaults or self.unexpected)
        if self.unexpected:
            print("churn: idle connections that held bytes nobody asked for: %d" % self.unexpected)
        if failedfaults:
            print("churn: fault commands that failed: %s" % failedfaults)
        return 1 if bad else 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "--config":
        sys.exit(__doc__)
    cfg = {}
    with open(sys.argv[2]) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                cfg[k] = v
    sys.exit(Churn(cfg).main())


if __name__ == "__main__":
    main()
