#!/usr/bin/env bash
# tokendevice through the real pcscd and softtoken: the reader found by its prefix, and of
# two prefixed readers the first refusing, the second taken.
set -euo pipefail
probe="$BUILD/tests/e2e/tokenlink/tokenprobe"
"$SOFTTOKEN_UP" --reader 0 > /dev/null

reader=$("$probe" connect)
[ "$reader" = "$READER0" ] || { echo "connected to '$reader', expected '$READER0'" >&2; exit 1; }

"$probe" ping 5

# Two readers with the prefix; the first is held exclusively by another client, so it
# refuses the gateway's shared connect and the second is used.
"$SOFTTOKEN_UP" --reader 1 > /dev/null
coproc HOLD { "$probe" hold "$READER0" 20; }
holdpid=$HOLD_PID # bash forgets HOLD_PID once the coprocess has ended
read -r line <&"${HOLD[0]}"
[ "$line" = held ] || { echo "could not hold reader 0" >&2; exit 1; }
reader=$("$probe" connect)
[ "$reader" = "$READER1" ] || { echo "with reader 0 refusing, connected to '$reader', expected '$READER1'" >&2; exit 1; }
"$probe" ping 3
kill "$holdpid" 2>/dev/null || true
wait "$holdpid" 2>/dev/null || true

# With no card in the first reader it refuses too.
"$SOFTTOKEN_DOWN" --reader 0
reader=$("$probe" connect)
[ "$reader" = "$READER1" ] || { echo "with reader 0 empty, connected to '$reader'" >&2; exit 1; }
echo "device ok"
