#!/usr/bin/env bash
# The gate through tinyproxy: with the right credentials the CONNECT tunnel carries the
# TLS session; with the proxy gone the channel answers 0200; with wrong credentials 0210.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

tokenup "127.0.0.1:3128;beduser:bedpass"
startservers
gatewayup
login

expecthost gate.lumeko.test /host
expecthost aux.lumeko.test /auxch/host
grep -q 'CONNECT .*gate.lumeko.test:443' "$BED_SERVERS/tinyproxy.log" || fail "tinyproxy saw no CONNECT to the gate"

# The proxy goes away: its tunnels close, and a new connection is refused.
"$top/scripts/bedservers" stop proxy
settle
expectpage 0200 /host

# Wrong credentials: the proxy refuses the CONNECT.
gatewaydown
"$SOFTTOKEN_DOWN"
sed -i 's|^proxy=.*|proxy=127.0.0.1:3128;beduser:wrong|' "$STATE/token.conf"
"$SOFTTOKEN_UP" --state "$STATE" > /dev/null || fail "softtoken did not come back"
startservers --no-web
gatewayup
login
expectpage 0210 /host

gatewaydown
echo "proxy ok"
