#!/usr/bin/env bash
# tokengate-headless outlives what breaks its token link without the token leaving: a pcscd
# restart, a dropped reply (the card leaves its reader and comes back) and a card reset by
# another PC/SC client, over and over while requests flow. After each, the next gate page
# and the next token page load from the same gateway process. A gateway started while the
# user is logged in serves the auxiliary server at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/pcscd.sh"

tokenup
servers
gatewayup
login

# The token's start page and a gate page (with what the gate received) through the gateway.
tokenpage() {
  local code
  code=$(curl -sS --max-time 30 -o "$BED/page.html" -w '%{http_code}' "$START" 2> "$BED/curl.err") ||
    fail "$1: the token page failed: $(cat "$BED/curl.err")"
  [ "$code" = 200 ] && grep -q 'value="WEBLOGIN"' "$BED/page.html" || fail "$1: the token page: $code"
}
gatepage() { # what [path host]
  local body
  body=$(curl -sS --max-time 60 "$LOCAL${2:-/host}" 2> "$BED/curl.err") || fail "$1: the gate page failed: $(cat "$BED/curl.err")"
  case "$body" in
    "host=${3:-gate.lumeko.test}"$'\n'*) ;;
    *) fail "$1: the gate page: [$(printf '%s' "$body" | head -c 300)]" ;;
  esac
}
# The card lost its power (a pcscd restart, a reset, a dropped link): the token's TLS
# sessions went with it, so the gate channel the gateway keeps alive is dead on the token.
# The request that meets it is closed without a reply (curl 52), never hangs; the next
# request opens a new session and must load.
gatepageafterpower() { # what
  local status=0
  curl -sS --max-time 60 -o "$BED/first.out" "$LOCAL/host" 2> "$BED/curl.err" || status=$?
  case $status in
    0) grep -q '^host=gate.lumeko.test$' "$BED/first.out" || fail "$1: the first gate page: $(head -c 300 "$BED/first.out")" ;;
    52) ;;
    *) fail "$1: the first gate request: curl $status: $(cat "$BED/curl.err")" ;;
  esac
  gatepage "$1"
}
samegateway() {
  kill -0 "$GATEWAYPID" 2>/dev/null || fail "$1: the gateway ended"
  portopen || fail "$1: the gateway no longer listens"
}

gatepage "before"
tokenpage "before"

for round in 1 2; do
  restartpcscd
  tokenpage "pcscd restart $round"
  gatepageafterpower "pcscd restart $round"
  samegateway "pcscd restart $round"
done
echo "ok: pcscd restarts"

# A dropped reply: that request fails as a transport failure; once the card is back the
# next ones are served.
for round in 1 2 3; do
  tokenctl fault drop 31 1 > /dev/null
  curl -sS --max-time 30 -o /dev/null "$START" 2> /dev/null || true
  # The card is back at pcscd's next presence poll; what comes before fails as for a
  # failing token.
  sleep 1
  "$SOFTTOKEN" wait-present "$READER0" 5000 || fail "the card did not come back after a dropped reply"
  tokenpage "dropped reply $round"
  gatepageafterpower "dropped reply $round"
  samegateway "dropped reply $round"
done
echo "ok: dropped replies"

# Another client resets the card while requests flow; the request after each reset is served.
resets=$(tokenctl resets)
for round in $(seq 25); do
  tokenctl reset > /dev/null
  for _ in $(seq 100); do [ "$(tokenctl resets)" -gt "$resets" ] && break; sleep 0.02; done
  resets=$(tokenctl resets)
  if [ $((round % 2)) = 0 ]; then tokenpage "reset $round"; else gatepageafterpower "reset $round"; fi
done
samegateway "resets"
echo "ok: card resets"

# A chunked upload to the token across a card reset: the token forgets the pieces before
# the reset and takes the rest for a new request. Once the browser has sent the last chunk,
# the browser gets an answer or a close, never a wait for bytes that will not come. (This
# token reads the rest as an overlong head and answers 431; a token that kept asking for
# more would be let go by the gateway, which the channel's unit tests show.)
sid0=$(sed -n 's/^sid0=//p' "$STATE/token.conf")
python3 - "$sid0" "$SOFTTOKEN" "$STATE/control.sock" <<'PY' || fail "a chunked upload across a card reset"
import socket, subprocess, sys, time
sid0, softtoken, control = sys.argv[1:4]
def resets():
    out = subprocess.run([softtoken, "ctl", control, "resets"], capture_output=True, text=True).stdout
    return int(out.split()[-1])
s = socket.create_connection(("127.0.0.1", 28016), timeout=10)
head = "POST /lumekolocal/%s/upload HTTP/1.1\r\nHost: localhost:28016\r\nTransfer-Encoding: chunked\r\n\r\n" % sid0
s.sendall(head.encode() + b"%x\r\n" % 120000 + b"x" * 60000)
time.sleep(0.5)   # pieces of it reach the token
before = resets()
subprocess.run([softtoken, "ctl", control, "reset"], capture_output=True, check=True)
for _ in range(100):
    if resets() > before:
        break
    time.sleep(0.02)
s.sendall(b"x" * 60000 + b"\r\n0\r\n\r\n")
s.settimeout(15)
try:
    got = s.recv(65536)
except socket.timeout:
    sys.exit("the gateway neither answered nor closed within 15 s")
print("chunked upload across a reset: %s" % (got.split(b"\r\n")[0].decode("latin-1") if got else "closed"))
PY
tokenpage "after a chunked upload across a reset"
samegateway "chunked upload across a reset"
echo "ok: a chunked upload across a card reset ends"

# A gateway restarted while the user is logged in knows the auxiliary server at once.
gatewaydown TERM
gatewayup
gatepage "restarted while logged in" /auxch/host aux.lumeko.test
echo "heal ok"
