#!/usr/bin/env bash
# One tokengate per user whatever the environment: a second start with or without
# XDG_RUNTIME_DIR asks and ends; another user's squatting (a lock folder in /tmp, the lock's
# socket name) does not switch the check off; a port held by another program is said
# clearly and ends the start.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tokenup > /dev/null
cd "$STATE/drive"
NOBODY=$(id -u nobody)

first() { # env arguments for the first gateway
  env "$@" "$GATEWAY" /silent >> "$BED/first.log" 2>&1 &
  FIRST=$!
  waitfor 15 portopen || fail "the first gateway never listened: $(tail -5 "$BED/first.log")"
}

firstdown() {
  kill -TERM $FIRST
  wait $FIRST || fail "the first gateway ended with $?"
  waitfor 5 portclosed || fail "the port stayed open"
}

# A second, ordinary start must ask (the question goes to standard error without a display,
# answered Yes), open the page once and end, while the first runs on.
second() { # name env arguments
  local name=$1 before rc
  shift
  before=$(browserlines)
  set +e
  env "$@" "$GATEWAY" > "$BED/second.out" 2> "$BED/second.err"
  rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: the second start ended with $rc: $(cat "$BED/second.err")"
  grep -qF "$ALREADY" "$BED/second.err" || fail "$name: the second start did not ask: $(cat "$BED/second.err")"
  waitfor 5 atleastlines $((before + 1)) || fail "$name: Yes opened no page"
  kill -0 $FIRST 2> /dev/null || fail "$name: the first gateway ended"
  echo "ok: $name"
}

first
second "first with XDG_RUNTIME_DIR, second without" -u XDG_RUNTIME_DIR
firstdown
first -u XDG_RUNTIME_DIR
second "first without XDG_RUNTIME_DIR, second with" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
second "second with another XDG_RUNTIME_DIR" XDG_RUNTIME_DIR="$BED"
firstdown

# Another user made the old lock's place in /tmp first, with a lock file in it; without
# XDG_RUNTIME_DIR that place was all there was.
mkdir -m 0777 "/tmp/tokengate-$(id -u)"
touch "/tmp/tokengate-$(id -u)/CorvalentTLSStart.exe-singlestart-mutex"
chown -R nobody "/tmp/tokengate-$(id -u)"
first -u XDG_RUNTIME_DIR
second "another user's folder in /tmp" -u XDG_RUNTIME_DIR
firstdown
rm -rf "/tmp/tokengate-$(id -u)"

# Another user holds the lock's socket name, listening.
name="CorvalentTLSStart.exe-singlestart-mutex-$(id -u)"
setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0" + sys.argv[1])
s.listen(8)
print("bound", flush=True)
time.sleep(600)
' "$name" > "$BED/squatter.out" 2>&1 &
squatter=$!
bound() { grep -q bound "$BED/squatter.out"; }
waitfor 5 bound || fail "the squatter did not bind: $(cat "$BED/squatter.out")"
first
second "another user holds the socket name"
firstdown
kill $squatter
wait $squatter 2> /dev/null || true

# Something else listens on the gateway's port.
holdport
set +e
"$GATEWAY" > "$BED/held.out" 2> "$BED/held.err"
rc=$?
set -e
[ $rc = 2 ] || fail "port held: exit code $rc, expected 2: $(cat "$BED/held.err")"
grep -qF "Порт 127.0.0.1:28016 занят программой python3" "$BED/held.err" ||
  fail "port held: no clear message: $(cat "$BED/held.err")"
grep -qF "это не шлюз" "$BED/held.err" || fail "port held: the holder was not told from a gateway"
kill $holder
wait $holder 2> /dev/null || true
echo "ok: a port held by another program is named and the start ends with 2"
echo "instance ok"
