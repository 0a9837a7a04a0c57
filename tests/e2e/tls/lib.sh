# Shared steps of the secure-channel end-to-end tests, sourced inside scripts/bed: a
# provisioned softtoken, the bed's servers, tokengate-headless in front, and the login on
# the token's start page. Every helper fails the test (exit 1) with a message.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
GATEWAY="$BUILD/gateway/headless/tokengate-headless"
LOCAL=http://localhost:28016

fail() {
  echo "FAIL: $*" >&2
  for f in "$BED/gateway.log" "$BED/servers/nginx-error.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

# A token in slot 0, provisioned with a known PIN, its proxy text set when given.
tokenup() { # [proxy text]
  STATE="$BED/token0"
  "$SOFTTOKEN" provision "$STATE" --pin 123456 > "$STATE.provision" || fail "provisioning"
  cp "$STATE.provision" "$STATE/provision.txt"
  if [ -n "${1:-}" ]; then
    sed -i "s|^proxy=.*|proxy=$1|" "$STATE/token.conf"
    grep -q "^proxy=$1\$" "$STATE/token.conf" || fail "proxy text not stored in token.conf"
  fi
  "$SOFTTOKEN_UP" --state "$STATE" > /dev/null || fail "softtoken did not start"
  START=$(sed -n 's/^start page: //p' "$STATE/provision.txt")
  export BED_PKI="$STATE/pki"
}

tokenctl() { "$SOFTTOKEN" ctl "$STATE/control.sock" "$@"; }

handshakes() { tokenctl handshakes | sed 's/^ok //'; }

# After a server or the proxy has gone: wait until the gateway has seen every connection to
# it end, so the next request opens a new one rather than racing the old one's close.
settle() {
  for _ in $(seq 200); do
    [ -z "$(ss -Htn state established state close-wait '( dport = :443 or dport = :3128 )' 2>/dev/null)" ] && return 0
    sleep 0.02
  done
  fail "connections to the servers did not end"
}

servers() { # bedservers start options
  "$top/scripts/bedservers" start "$@" > "$BED/servers.env" || fail "bedservers start $*"
  source "$BED/servers.env"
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

login() {
  local page
  page=$(curl -sS --max-time 30 --data "id=WEBLOGIN&user=1&pin=123456" "$START" | tr -d '\0') || fail "login request"
  [ "$(tokenctl loggedin | sed "s/^ok //")" = 1 ] || fail "the token is not logged in after the start page"
  # Choosing the business system (again) is what hands the gateway the auxiliary
  # server's settings.
  local action
  action=$(printf '%s' "$page" | grep -ao 'action="/lumekolocal/[0-9a-f]*/"' | head -n 1 | cut -d'"' -f2)
  [ -n "$action" ] || fail "no business-system form after login"
  curl -sS --max-time 30 --data "id=CHOOSE_BS&bs=1" "$LOCAL$action" > /dev/null || fail "choosing the business system"
}

# GET through the gateway; the body on stdout, the head (without CRs) into $BED/head.
get() { # path [curl options]
  local path=$1 status=0
  shift
  curl -sS --max-time 60 -D "$BED/head.raw" "$@" "$LOCAL$path" || status=$?
  tr -d '\r' < "$BED/head.raw" > "$BED/head"
  return $status
}

# The reply is the gateway's error page with this code.
expectpage() { # code path
  local body
  body=$(get "$2") || fail "no reply for $2 (wanted page $1)"
  grep -q "^HTTP/1.1 200 OK" "$BED/head" || fail "page $1: status line"
  grep -q "^Server: DOZ_Erizu/1.0" "$BED/head" || fail "page $1: not the gateway's own reply"
  case "$body" in
    *"<br><br><h2>"*"</h2><br>$1. "*) ;;
    *) fail "wanted page $1 for $2, got: $(printf '%s' "$body" | head -c 300)" ;;
  esac
}

expectbody() { # wanted path [curl options]
  local wanted=$1 path=$2 body
  shift 2
  body=$(get "$path" "$@") || fail "no reply for $path"
  [ "$body" = "$wanted" ] || fail "$path: wanted [$wanted], got [$(printf '%s' "$body" | head -c 300)]"
}

# /host of a server: the Host it received, and that it saw the token's client certificate.
expecthost() { # host path
  local body
  body=$(get "$2") || fail "no reply for $2"
  case "$body" in
    "host=$1"$'\n'"client=CN=KARVEX "*) ;;
    *) fail "$2: wanted host=$1 and the token's certificate, got [$(printf '%s' "$body" | head -c 300)]" ;;
  esac
}
