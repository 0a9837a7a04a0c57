#!/usr/bin/env bash
# Through the real pcscd: the reader is found by its prefix, INS_PING answers 0, and the
# largest command and reply pass the reader stack intact.
set -euo pipefail
client="$BUILD/tests/e2e/softtoken/pcscclient"
"$SOFTTOKEN_UP" -- --diag-echo > /dev/null
"$client" ping
"$client" large
pings=$("$SOFTTOKEN" ctl "$BED/token0/control.sock" pings)
[ "$pings" = 1 ] || { echo "card counted $pings pings, expected 1" >&2; exit 1; }
echo "link ok"
