#!/usr/bin/env bash
# The proxy dialog against the real token: what OK stores is what the token keeps (also
# across a restart of the card) and what the reload, the tooltip and the next opening see.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
export QT_QPA_PLATFORM=offscreen
round="$BUILD/tests/e2e/shell/proxyround"
"$SOFTTOKEN_UP" > /dev/null

# expect OUTPUT KEY VALUE
expect() {
  local got
  got=$(printf '%s\n' "$1" | sed -n "s/^$2=//p")
  [ "$got" = "$3" ] || fail "$2 is '$got', expected '$3'"
}

out=$("$round" 127.0.0.1 3128 user secret)
expect "$out" proxytext 127.0.0.1:3128
expect "$out" proxycredentials user:secret
expect "$out" proxyenabled 1
expect "$out" proxyport 3128
expect "$out" tooltip "Corvalent TLS 1.1||HTTPS прокси: 127.0.0.1:3128"
echo "ok: proxy with login stored and read back"

"$SOFTTOKEN_DOWN"
"$SOFTTOKEN_UP" > /dev/null
out=$("$round" show)
expect "$out" proxytext 127.0.0.1:3128
expect "$out" proxycredentials user:secret
echo "ok: the token kept it across a restart"

out=$("$round" localhost 8080)
expect "$out" proxytext localhost:8080
expect "$out" proxycredentials ""
echo "ok: host and port only"

out=$("$round" off)
expect "$out" proxytext ""
expect "$out" proxyenabled 0
expect "$out" tooltip "Corvalent TLS 1.1||HTTPS прокси: не используется"
echo "proxy ok"
