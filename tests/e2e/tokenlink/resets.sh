#!/usr/bin/env bash
# A card reset made by another PC/SC client, 300 times in a row: each time tokendevice
# reconnects once and its command goes through. The dead handle is released each time, so
# pcscd's limit of handles per reader is never reached.
set -euo pipefail
probe="$BUILD/tests/e2e/tokenlink/tokenprobe"
state=$("$SOFTTOKEN_UP" --reader 0)
before=$("$SOFTTOKEN" ctl "$state/control.sock" resets)
"$probe" resets 300
after=$("$SOFTTOKEN" ctl "$state/control.sock" resets)
pings=$("$SOFTTOKEN" ctl "$state/control.sock" pings)
echo "card resets: $before before, $after after; pings: $pings"
[ $((after - before)) -eq 300 ] || { echo "the card saw $((after - before)) resets, expected 300" >&2; exit 1; }
[ "$pings" -eq 300 ] || { echo "the card answered $pings pings, expected 300 (one per reset)" >&2; exit 1; }
echo "resets ok"
