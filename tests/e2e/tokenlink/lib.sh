# Steps shared by the token link's end-to-end tests, sourced inside scripts/bed. Every
# helper fails the test (exit 1) with a message and the logs that explain it.
source "$(dirname "${BASH_SOURCE[0]}")/../bedlib.sh"
FAIL_LOGS=("$BED/gateway.log" "$BED/token0/softtoken.log")

# nginx as the gate and the auxiliary server, without the proxy.
servers() { startservers --no-proxy; }

# /host of the gate through the gateway: the Host header the gate received.
expecthost() { # host
  local body
  body=$(curl -sS --max-time 60 "$LOCAL/host") || fail "no reply for /host"
  case "$body" in
    "host=$1"$'\n'*) ;;
    *) fail "/host: wanted host=$1, got [$(printf '%s' "$body" | head -c 300)]" ;;
  esac
}
