#!/usr/bin/env bash
# Fault injection as a PC/SC client sees it: an ordered result, a cut reply, a dropped
# reply, the card pulled and put back (seen by a watcher), a reset by another client,
# firmware-update mode; and a second reader slot with its own card.
set -euo pipefail
client="$BUILD/tests/e2e/softtoken/pcscclient"
state=$("$SOFTTOKEN_UP")
sock="$state/control.sock"
ctl() { "$SOFTTOKEN" ctl "$sock" "$@"; }

ctl fault result 11 7
[ "$("$client" send 11)" = "result=07 reply=" ]
"$client" ping > /dev/null                      # the fault was for one command only

ctl fault cut 11
[ "$("$client" send 11)" = "short reply=6F" ]  # one byte: no status word at all
ctl fault drop any
if "$client" ping 2> /dev/null; then echo "a dropped reply looked like an answer" >&2; exit 1; fi
# The driver takes the card back at its next presence poll (a few hundred ms).
for i in $(seq 30); do "$client" ping > /dev/null 2>&1 && break; sleep 0.1; done
"$client" ping > /dev/null

ctl pull
"$client" wait absent "$READER0" 5000
if "$client" ping 2> /dev/null; then echo "a pulled card answered" >&2; exit 1; fi
ctl insert
"$client" wait present "$READER0" 5000
"$client" ping > /dev/null

"$client" hold "$SOFTTOKEN" ctl "$sock" reset | tee "$BED/hold.out"
grep -q '^seen=0x80100068$' "$BED/hold.out"     # SCARD_W_RESET_CARD
[ "$(ctl last)" = "DE11000000000042 8" ]   # ping, no data, 16896 wanted

"$client" send 51 > /dev/null
[ "$(ctl mode)" = update ]
[ "$("$client" send 7B 0000000000)" = "result=F2 reply=" ]
ctl firmware-done
[ "$("$client" send 81 | cut -c1-9)" = "result=00" ]

# A second card in slot 1; pulling it leaves the first alone.
state1=$("$SOFTTOKEN_UP" --reader 1)
[ "$("$client" readers | wc -l)" -eq 2 ]
"$SOFTTOKEN" ctl "$state1/control.sock" pull
"$client" wait absent "$READER1" 5000
"$client" wait present "$READER0" 1000
pings=$(ctl pings)
"$client" ping > /dev/null
[ "$(ctl pings)" -eq $((pings + 1)) ]
echo "faults ok"
