#!/usr/bin/env bash
# Reader removal with the real gateway: another reader's card leaving costs one INS_PING
# and nothing else; the token's card leaving ends the gateway and frees port 28016.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
"$SOFTTOKEN_UP" --reader 0 > /dev/null
"$SOFTTOKEN_UP" --reader 1 > /dev/null
cd "$BED"

"$GATEWAY" /silent > "$BED/gateway.out" 2> "$BED/gateway.err" &
gateway=$!
waitfor 15 portopen || fail "the gateway never listened on 28016"
sleep 1 # the watcher has learnt the readers' states
pings=$(ctl 0 pings)
[ "$(ctl 1 pings)" = 0 ] || fail "the gateway talked to the second reader's card"

ctl 1 pull > /dev/null
morepings() { [ "$(ctl 0 pings)" -gt "$pings" ]; }
waitfor 20 morepings || fail "no INS_PING after a card left the other reader"
sleep 1
kill -0 "$gateway" 2>/dev/null || fail "the gateway ended although its token answered"
portopen || fail "the gateway stopped serving although its token answered"
[ "$(ctl 0 pings)" = $((pings + 1)) ] || fail "one removal cost $(($(ctl 0 pings) - pings)) pings"
echo "ok: another reader's card left, the gateway runs on"

ctl 0 pull > /dev/null
ended() { ! kill -0 "$gateway" 2>/dev/null; }
waitfor 30 ended || fail "the gateway still runs after its token left"
set +e
wait "$gateway"
rc=$?
set -e
[ "$rc" = 0 ] || fail "exit code $rc after the token left"
portclosed || fail "port 28016 still open after the token left"
echo "removal ok"
