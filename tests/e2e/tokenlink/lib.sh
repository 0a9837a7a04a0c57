# Steps shared by the token link's end-to-end tests, sourced inside scripts/bed. Every
# helper fails the test (exit 1) with a message and the logs that explain it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
GATEWAY="$BUILD/gateway/headless/tokengate-headless"
LOCAL=http://localhost:28016
PIN=123456

fail() {
  echo "FAIL: $*" >&2
  for f in "$BED/gateway.log" "$BED/token0/softtoken.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

# A freshly provisioned token in slot 0 with a known PIN; START is its start page.
tokenup() {
  STATE="$BED/token0"
  mkdir -p "$STATE"
  "$SOFTTOKEN" provision "$STATE" --pin "$PIN" > "$STATE/provision.txt" || fail "provisioning"
  "$SOFTTOKEN_UP" --state "$STATE" > /dev/null || fail "softtoken did not start"
  START=$(sed -n 's/^start page: //p' "$STATE/provision.txt")
  [ -n "$START" ] || fail "no start page in provision.txt"
  export BED_PKI="$STATE/pki"
}

tokenctl() { "$SOFTTOKEN" ctl "$STATE/control.sock" "$@"; }

# The number of commands the card has answered.
commands() { tokenctl status | sed -n 's/.* commands=\([0-9]*\).*/\1/p'; }

# nginx as the gate and the auxiliary server, without the proxy.
servers() {
  "$top/scripts/bedservers" start --no-proxy > "$BED/servers.env" || fail "bedservers start"
}

gatewayup() {
  "$GATEWAY" >> "$BED/gateway.log" 2>&1 &
  GATEWAYPID=$!
  for _ in $(seq 200); do
    (exec 3<>/dev/tcp/127.0.0.1/28016) 2>/dev/null && return 0
    kill -0 $GATEWAYPID 2>/dev/null || fail "tokengate-headless ended"
    sleep 0.05
  done
  fail "tokengate-headless does not listen"
}

gatewaydown() {
  kill -INT $GATEWAYPID 2>/dev/null || true
  wait $GATEWAYPID 2>/dev/null || true
}

# The login form of the start page, which lets the token run its TLS commands.
weblogin() {
  curl -sS --max-time 30 --data "id=WEBLOGIN&user=1&pin=$PIN" "$START" > /dev/null || fail "login request"
}

# /host of the gate through the gateway: the Host header the gate received.
expecthost() { # host
  local body
  body=$(curl -sS --max-time 60 "$LOCAL/host") || fail "no reply for /host"
  case "$body" in
    "host=$1"$'\n'*) ;;
    *) fail "/host: wanted host=$1, got [$(printf '%s' "$body" | head -c 300)]" ;;
  esac
}
