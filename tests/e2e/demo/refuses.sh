#!/usr/bin/env bash
# The demo says "running" only when its own gateway serves: with 127.0.0.1:28016 held by
# another program, or the one-gateway lock held by a gateway of the same user, it stops
# with the cause and a failing status, and leaves nothing running. When it does run, its
# gateway opens pages with the invoking user's browser, not the bed's recording stub.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../shell/lib.sh"
top=$(cd "$here/../../.." && pwd)

# rundemo CASE: the demo on what the build holds; its output in $BED/demo.out.
rundemo() {
  local rc
  set +e
  timeout 120 "$top/scripts/demo" --build "$BUILD" --no-build > "$BED/demo.out" 2>&1
  rc=$?
  set -e
  ! grep -q '^running' "$BED/demo.out" || fail "$1: the demo said it runs: $(cat "$BED/demo.out")"
  [ $rc -ne 0 ] && [ $rc -ne 124 ] || fail "$1: exit code $rc: $(cat "$BED/demo.out")"
  grep -qE "demo stopped; nothing it started is running|nothing was started" "$BED/demo.out" ||
    fail "$1: the demo did not say it left nothing running: $(cat "$BED/demo.out")"
}
said() { grep -qF -- "$2" "$BED/demo.out" || fail "$1: no '$2' in: $(cat "$BED/demo.out")"; }

holdport
rundemo "port held"
said "port held" "the demo's gateway cannot serve: 127.0.0.1:28016 is already taken by another program"
said "port held" "порт 127.0.0.1:28016: занят программой python3 (pid $holder, это не шлюз)"
kill "$holder"
wait "$holder" 2> /dev/null || true
echo "ok: a held port stops the demo with the cause"

# A gateway of the same user (root here, as the demo runs without sudo) holds the lock but
# not the port: the demo's tokengate ends at once, and the demo says why.
/usr/bin/python3 -c '
import os, socket, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0CorvalentTLSStart.exe-singlestart-mutex-%d" % os.getuid())
s.listen(8)
print("bound", flush=True)
while True:
    c, _ = s.accept()
    c.close()
' > "$BED/squatter.out" 2>&1 &
squatter=$!
bound() { grep -q bound "$BED/squatter.out"; }
waitfor 5 bound || fail "the lock holder did not bind: $(cat "$BED/squatter.out")"
rundemo "lock held"
said "lock held" "your own tokengate already runs for this user"
said "lock held" "блокировка единственного запуска: занята"
portclosed || fail "lock held: something still listens on 28016"
kill "$squatter"
wait "$squatter" 2> /dev/null || true
echo "ok: a held lock stops the demo with the cause"

# A demo that runs: the user's own BROWSER reaches its gateway.
printf '#!/bin/sh\necho "$*" >> %s/userbrowser.log\n' "$BED" > "$BED/userbrowser"
chmod +x "$BED/userbrowser"
BROWSER="$BED/userbrowser" setsid "$top/scripts/demo" --build "$BUILD" --no-build > "$BED/demo.out" 2>&1 &
demo=$!
running() { grep -q '^running' "$BED/demo.out"; }
waitfor 60 running || fail "the demo did not run: $(cat "$BED/demo.out")"
portopen || fail "the demo said running but nothing serves 28016"
gw=$(pgrep -x tokengate | head -1)
[ -n "$gw" ] || fail "the demo runs no tokengate: $(cat "$BED/demo.out")"
tr '\0' '\n' < "/proc/$gw/environ" > "$BED/gateway.env"
grep -qx "BROWSER=$BED/userbrowser" "$BED/gateway.env" ||
  fail "the demo's gateway does not use the user's browser: $(grep BROWSER "$BED/gateway.env" || echo none)"
grep -qxF "PATH=$PATH" "$BED/gateway.env" ||
  fail "the gateway's PATH is not the invoking user's: $(grep '^PATH=' "$BED/gateway.env")"
# A background job of a script starts with SIGINT ignored, so the stop is SIGTERM to the
# demo's process group, which the demo takes as it takes Ctrl-C.
kill -TERM -- "-$demo"
stopped() { grep -q "demo stopped; nothing it started is running" "$BED/demo.out"; }
waitfor 30 stopped || fail "the demo did not stop on SIGTERM: $(cat "$BED/demo.out")"
portclosed || fail "the demo's gateway still serves after it stopped"
echo "demo refuses ok"
