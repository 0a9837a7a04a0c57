#!/usr/bin/env bash
# The demo gate and auxiliary server through http://localhost:28016/ with TLS run on the
# software token: what the servers saw (Host), what the client sees (Location, cookies),
# chunked and counted bodies, the 50 MB file intact, and keep-alive reuse of the channel.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

gateready

expecthost gate.lumeko.test /host
# Counted and chunked answers arrive whole.
grep -qi '^Content-Length: ' "$BED/head" || fail "/host should be a counted reply"
expectbody $'chunk one\nhost=gate.lumeko.test' /chunked
get / > "$BED/index.html"
grep -q 'Host received: <b id="host">gate.lumeko.test</b>' "$BED/index.html" || fail "index page: $(cat "$BED/index.html")"

# Redirects: a path comes back on the local address; the gate's own name with a port is
# replaced by the local address (the scheme stays).
get /redirect-relative > /dev/null
grep -qi '^Location: http://localhost:28016/landing' "$BED/head" || fail "relative Location: $(grep -i location "$BED/head")"
get /redirect-absolute > /dev/null
grep -qi '^Location: https://localhost:28016/landing' "$BED/head" || fail "absolute Location: $(grep -i location "$BED/head")"
get /cookie > /dev/null
grep -qi '^Set-Cookie: demo=1; Path=/$' "$BED/head" || fail "gate cookie: $(grep -i cookie "$BED/head")"

# The auxiliary server under /auxch, its cookie path moved under it.
expecthost aux.lumeko.test /auxch/host
get /auxch/cookie > /dev/null
grep -qi '^Set-Cookie: demo=1; Path=/auxch/' "$BED/head" || fail "aux cookie: $(grep -i cookie "$BED/head")"
get /auxch/redirect-relative > /dev/null
grep -qi '^Location: http://localhost:28016/auxch/landing' "$BED/head" || fail "aux Location: $(grep -i location "$BED/head")"

# Keep-alive: later requests, from new browser connections too, reuse the TLS sessions.
before=$(handshakes)
for _ in 1 2 3; do expecthost gate.lumeko.test /host; done
after=$(handshakes)
[ "$after" = "$before" ] || fail "keep-alive: $before handshakes before, $after after"

# 50 MB through the token, byte for byte.
want=$(sha256sum < "$BED_BIGFILE")
got=$(get /big.bin | sha256sum)
[ "$got" = "$want" ] || fail "big.bin checksum differs"

gatewaydown
echo "gate site ok"
