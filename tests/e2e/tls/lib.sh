# Shared steps of the secure-channel end-to-end tests, sourced inside scripts/bed: a
# provisioned softtoken, the bed's servers, tokengate-headless in front, and the login on
# the token's start page (all from ../bedlib.sh), and requests through the gateway. Every
# helper fails the test (exit 1) with a message.
source "$(dirname "${BASH_SOURCE[0]}")/../bedlib.sh"
FAIL_LOGS=("$BED/gateway.log" "$BED/servers/nginx-error.log")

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

# The bed ready for requests to the gate: the token, the servers without the proxy, the
# gateway, and the user logged in.
gateready() {
  tokenup
  startservers --no-proxy
  gatewayup
  login
}
