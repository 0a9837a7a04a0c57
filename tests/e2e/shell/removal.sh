#!/usr/bin/env bash
# Reader removal with the real gateway: a pcscd restart and a dropped reply (the card
# leaves and comes back) are no removal at all, the gateway serves on in the same process;
# another reader's card leaving costs one INS_PING and nothing else; the token's card
# leaving ends the gateway and frees port 28016.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tokenlink/pcscd.sh"
"$SOFTTOKEN_UP" --reader 0 > /dev/null
"$SOFTTOKEN_UP" --reader 1 > /dev/null
cd "$BED"

"$GATEWAY" /silent > "$BED/gateway.out" 2> "$BED/gateway.err" &
gateway=$!
waitfor 15 portopen || fail "the gateway never listened on 28016"
sleep 1 # the watcher has learnt the readers' states
pings=$(ctl 0 pings)
START0=$(sed -n 's/^start page: //p' "$BED/token0/provision.txt")
serves() { # what
  local code
  code=$(curl -sS --max-time 30 -o "$BED/page.html" -w '%{http_code}' "$START0" 2> "$BED/curl.err") ||
    fail "$1: no token page: $(cat "$BED/curl.err")"
  [ "$code" = 200 ] || fail "$1: token page $code"
  kill -0 "$gateway" 2>/dev/null || fail "$1: the gateway ended"
}

restartpcscd "$READER0"
"$SOFTTOKEN" wait-present "$READER1" 10000 || fail "no card in the second reader after the restart"
sleep 3 # longer than any grace for a card: a removal would have been handed on
serves "after a pcscd restart"
[ "$(ctl 0 pings)" = "$pings" ] || fail "a pcscd restart was taken for a removal"
echo "ok: pcscd restarted, the gateway serves on"

ctl 0 fault drop 31 1 > /dev/null
curl -sS --max-time 30 -o /dev/null "$START0" 2> /dev/null || true
sleep 3
serves "after a dropped reply"
[ "$(ctl 0 pings)" = "$pings" ] || fail "a dropped reply was taken for a removal"
echo "ok: a dropped reply, the gateway serves on"
[ "$(ctl 1 pings)" = 0 ] || fail "the gateway talked to the second reader's card"

ctl 1 pull > /dev/null
morepings() { [ "$(ctl 0 pings)" -gt "$pings" ]; }
waitfor 20 morepings || fail "no INS_PING after a card left the other reader"
sleep 1
kill -0 "$gateway" 2>/dev/null || fail "the gateway ended although its token answered"
portopen || fail "the gateway stopped serving although its token answered"
[ "$(ctl 0 pings)" = $((pings + 1)) ] || fail "one removal cost $(($(ctl 0 pings) - pings)) pings"
echo "ok: another reader's card left, the gateway runs on"

pulltoken "$gateway"
portclosed || fail "port 28016 still open after the token left"
echo "removal ok"
