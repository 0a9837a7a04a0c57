#!/usr/bin/env bash
# The token's web service behind the real gateway when an exchange goes wrong: a browser
# that leaves mid-upload must not wedge the service (the next page is answered), and a
# token in firmware-update mode refuses pages without making the gateway reset its
# channels or reload its settings (the browser's connection simply closes).
set -euo pipefail
source "$(dirname "$0")/../bedlib.sh"
FAIL_LOGS=("$BED/gateway.log" "$BED/token0/softtoken.log")

tokenup
gatewayup
sid0=$(sed -n 's/^sid0=//p' "$STATE/token.conf")

# Sends a request head and part of its body, then resets the connection (SO_LINGER 0), as
# a browser tab closed mid-upload does.
cutupload() { # head-extra body-bytes-sent
  python3 - "$sid0" "$1" "$2" <<'PY'
import socket, struct, sys, time
sid0, framing, sent = sys.argv[1], sys.argv[2], int(sys.argv[3])
s = socket.create_connection(("127.0.0.1", 28016), timeout=10)
head = "POST /lumekolocal/%s/upload HTTP/1.1\r\nHost: localhost:28016\r\n%s\r\n\r\n" % (sid0, framing)
body = b"x" * sent if "chunked" not in framing else b"100000\r\n" + b"x" * sent
s.sendall(head.encode() + body)
time.sleep(0.3)   # the gateway has passed the bytes on
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()
PY
}

startpage() {
  local page
  page=$(curl -sS --max-time 10 "$START" | tr -d '\0') || fail "no start page after $1"
  case "$page" in *WEBLOGIN*) ;; *) fail "after $1 the start page is [$(printf '%s' "$page" | head -c 200)]" ;; esac
}

cutupload "Content-Length: 200000" 60000
startpage "a counted upload cut after 60000 of 200000 bytes"
cutupload "Transfer-Encoding: chunked" 40000
startpage "a chunked upload cut inside a chunk"
# An upload after them arrives whole.
head -c 300000 /dev/urandom > "$BED/body"
reply=$(curl -sS --max-time 20 --data-binary @"$BED/body" -H 'Content-Type: application/octet-stream' "${START}upload") ||
  fail "upload after the cut ones"
want=$(sha256sum < "$BED/body" | cut -d' ' -f1)
case "$reply" in *"sha256=\"$want\""*) ;; *) fail "upload after the cut ones answered [$reply]" ;; esac

# Firmware-update mode, entered by another PC/SC client: a page is refused with a result
# that sets neither "new gate settings" nor "new auxiliary settings", so the gateway only
# frees the channel; the browser's connection closes at once.
"$BUILD/tests/e2e/softtoken/pcscclient" send 51 > /dev/null || fail "entering update mode"
[ "$(tokenctl mode | sed 's/^ok //')" = update ] || fail "the card is not in update mode"
status=0
started=$(date +%s%N)
curl -sS --max-time 10 -o "$BED/refused" "$START" 2> "$BED/refused.err" || status=$?
elapsed=$((($(date +%s%N) - started) / 1000000))
[ $status -eq 52 ] || fail "a refused page: curl status $status ($(cat "$BED/refused.err")), wanted an empty reply"
[ $elapsed -lt 5000 ] || fail "the refused page took $elapsed ms to close"
# The last command the card saw is that page: no settings were reloaded after it.
case "$(tokenctl last | sed 's/^ok //')" in
  DE31*) ;;
  *) fail "after a refused page the gateway sent $(tokenctl last)" ;;
esac
tokenctl firmware-done > /dev/null
startpage "leaving update mode"

gatewaydown
echo "local exchange faults ok"
