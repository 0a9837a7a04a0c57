#!/usr/bin/env bash
# The churn test: the real gateway in front of softtoken, nginx (gate and auxiliary server)
# and, with CHURN_PROXY=1, tinyproxy, driven by churnclient.py the way browsers drive it
# while faults are injected at random. It fails on any byte that differs, any request that
# hangs, any failure no fault explains, and a gateway that does not serve a clean request
# once the churn is over.
#
# Knobs (environment):
#   CHURN_SECONDS   length of the churn (60). The long run by hand, outside ctest's time limit:
#                   CHURN_SECONDS=600 scripts/bed --build build -- tests/e2e/churn/churn.sh
#   CHURN_WORKERS   concurrent clients (8)
#   CHURN_TIMEOUT   the most one request may take before it counts as hung (30 s)
#   CHURN_GRACE     how long after a fault its effects still explain a failure (2 s)
#   CHURN_SEED      the random seed (printed; default from the clock)
#   CHURN_FAULTS    0 runs the churn without faults (every failure is then unexplained)
#   CHURN_CLOSE     0: no request asks the gate to close its connection (Connection: close)
#   CHURN_GATEWAY   headless (default) or tokengate (the Qt program, offscreen)
#   CHURN_PROXY     1 sends the gate traffic through tinyproxy
#   CHURN_KEEP      a directory outside the bed to copy the JSON summary (with every fault's
#                   time) and the gateway's, nginx's and softtoken's logs to
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../bedlib.sh"

seconds=${CHURN_SECONDS:-60}
workers=${CHURN_WORKERS:-8}
seed=${CHURN_SEED:-$(date +%s)}
proxy=${CHURN_PROXY:-0}
echo "churn: ${seconds} s, ${workers} workers, seed $seed, gateway ${CHURN_GATEWAY:-headless}, proxy $proxy"

if [ "$proxy" = 1 ]; then
  tokenup "127.0.0.1:3128;beduser:bedpass"
  startservers
  ports=443,3128
else
  tokenup
  startservers --no-proxy
  ports=443
fi

# Files of known content, 1 KB to several MB, around the sizes where records, token pieces
# and the gateway's buffers turn over. Text without "<", so the chunked route's SSI pass
# leaves them unchanged.
files="$BED/churnfiles"
mkdir -p "$files"
: > "$BED/manifest"
for size in 1024 5000 16383 16385 32768 100000 700000 3000000; do
  head -c $((size * 3 / 4 + 3)) /dev/urandom | base64 -w 76 > "$BED/churnfile"
  truncate -s "$size" "$BED/churnfile"
  mv "$BED/churnfile" "$files/f$size.txt"
  echo "f$size.txt $size $(sha256sum < "$files/f$size.txt" | cut -d' ' -f1)" >> "$BED/manifest"
done

# The bed's nginx with two more locations on both servers: the files counted (/churn/n/) and
# chunked (/churn/c/: SSI drops the length). The churn restarts this nginx itself.
conf="$BED/churn-nginx.conf"
sed "s|^\([[:space:]]*\)include \(.*site-common.conf;\)|\1location /churn/n/ { alias $files/; }\n\1location /churn/c/ { alias $files/; ssi on; ssi_types *; }\n&|" \
  "$BED_SERVERS/nginx.conf" > "$conf"
[ "$(grep -c 'location /churn/c/' "$conf")" = 2 ] || fail "the churn locations did not go into nginx.conf"
"$top/scripts/bedservers" stop gate
nginx -q -c "$conf" -g "user root;" 2>> "$BED_SERVERS/nginx-error.log" || fail "nginx with the churn locations"
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.2/443) 2>/dev/null && break; sleep 0.05; done

FAIL_LOGS=("$BED/gateway.log" "$BED_SERVERS/nginx-error.log" "$STATE/softtoken.log")
case "${CHURN_GATEWAY:-headless}" in
  headless) gatewayup ;;
  tokengate)
    GATEWAY="$BUILD/gateway/shell/tokengate"
    [ -x "$GATEWAY" ] || fail "tokengate is not in this build"
    QT_QPA_PLATFORM=offscreen gatewayup "$STATE/drive" ;;
  *) fail "CHURN_GATEWAY is headless or tokengate" ;;
esac
login

# Every route answers before the churn starts, so failures during it are the churn's.
curl -sS --max-time 30 -o /dev/null "$LOCAL/churn/c/f1024.txt" || fail "the gate before the churn"
curl -sS --max-time 30 -o /dev/null "$LOCAL/auxch/churn/n/f1024.txt" || fail "the auxiliary server before the churn"

cat > "$BED/churn.conf" <<CONF
SECONDS=$seconds
WORKERS=$workers
TIMEOUT=${CHURN_TIMEOUT:-30}
GRACE=${CHURN_GRACE:-2}
SEED=$seed
FAULTS=${CHURN_FAULTS:-1}
CLOSE=${CHURN_CLOSE:-1}
MANIFEST=$BED/manifest
SID0=$(sed -n 's/^sid0=//p' "$STATE/token.conf")
SOFTTOKEN=$SOFTTOKEN
CONTROL=$STATE/control.sock
NGINXCONF=$conf
NGINXPID=$BED_SERVERS/nginx.pid
GATEPORTS=$ports
REPORT=$BED/churn.json
CONF
grep -q '^SID0=[0-9A-Fa-f]\{32\}$' "$BED/churn.conf" || fail "no SID0 in token.conf"

status=0
python3 "$here/churnclient.py" --config "$BED/churn.conf" || status=$?
if [ -n "${CHURN_KEEP:-}" ]; then
  mkdir -p "$CHURN_KEEP"
  cp "$BED/churn.json" "$BED/gateway.log" "$BED_SERVERS/nginx-error.log" "$STATE/softtoken.log" "$CHURN_KEEP/" || true
fi
kill -0 "$GATEWAYPID" 2>/dev/null || fail "the gateway ended during the churn"
gatewaydown
[ $status -eq 0 ] || fail "the churn found failures (above)"
echo "churn ok"
