#!/usr/bin/env bash
# The gateway tells the desktop when it ends without a window to say so: a "/silent" start
# (the autostart entry's) that finds no token, and the token pulled while it runs, each
# raise exactly one notification on the session bus; an ordinary start without a token
# shows its message box and raises none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/../tokenlink/pcscd.sh"
makedrive
cd "$BED/drive"
command -v dbus-daemon > /dev/null || fail "dbus-daemon is missing (scripts/setup)"

DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --nopidfile --print-address=1 | head -1)
export DBUS_SESSION_BUS_ADDRESS
: > "$BED/notify.log"
/usr/bin/python3 "$here/notifyserver.py" "$BED/notify.log" > "$BED/notifyserver.out" 2>&1 &
ready() { grep -q ready "$BED/notifyserver.out"; }
waitfor 10 ready || fail "the notification server did not start: $(cat "$BED/notifyserver.out")"
notices() { wc -l < "$BED/notify.log"; }

set +e
"$GATEWAY" /silent > "$BED/silent.out" 2> "$BED/silent.err"
rc=$?
set -e
[ $rc = 1 ] || fail "/silent without a token: exit code $rc, expected 1"
[ "$(notices)" = 1 ] || fail "/silent without a token: $(notices) notifications, expected 1: $(cat "$BED/notify.log") (it said: $(cat "$BED/silent.err"))"
grep -qF "tokengate | Шлюз tokengate не запущен | Токен Corvalent KARVEX не найден" "$BED/notify.log" ||
  fail "/silent without a token: not the expected notice: $(cat "$BED/notify.log")"
! grep -qF "$NO_TOKEN" "$BED/silent.err" || fail "/silent without a token showed the message box"
echo "ok: a /silent start without a token raises one notification"

set +e
"$GATEWAY" > "$BED/plain.out" 2> "$BED/plain.err"
rc=$?
set -e
[ $rc = 1 ] || fail "an ordinary start without a token: exit code $rc, expected 1"
grep -qF "$NO_TOKEN" "$BED/plain.err" || fail "an ordinary start without a token showed no message box"
[ "$(notices)" = 1 ] || fail "an ordinary start without a token raised a notification: $(cat "$BED/notify.log")"
echo "ok: an ordinary start without a token shows its box, no notification"

"$SOFTTOKEN_UP" --reader 0 > /dev/null
"$GATEWAY" /silent > "$BED/gateway.out" 2> "$BED/gateway.err" &
gateway=$!
waitfor 15 portopen || fail "the gateway never listened on 28016: $(cat "$BED/gateway.err")"
sleep 1 # the watcher has learnt the reader's state
[ "$(notices)" = 1 ] || fail "a start with the token raised a notification: $(cat "$BED/notify.log")"
pulltoken "$gateway"
[ "$(notices)" = 2 ] || fail "the token left: $(($(notices) - 1)) notifications, expected 1: $(cat "$BED/notify.log")"
tail -n 1 "$BED/notify.log" | grep -qF "tokengate | Шлюз tokengate остановлен | Токен Corvalent KARVEX извлечён" ||
  fail "the token left: not the expected notice: $(tail -n 1 "$BED/notify.log")"
echo "notify ok"
