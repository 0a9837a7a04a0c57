#!/usr/bin/env bash
# Every failure a real server or the token can cause reaches the browser as the gateway's
# page: not logged in (0240), an untrusted gate (0030), an expired gate certificate (0080),
# no shared cipher (0020), a bad record (0010), token results nginx cannot provoke (by
# softtoken's fault injection: 0150, 0170, 0180), no gate address (0230); and a gate that
# drops the connection part way ends the reply without hanging, after which the channel
# works again.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

tokenup
startservers --no-proxy
gatewayup

expectpage 0240 /host
login
expecthost gate.lumeko.test /host

regate() { # variant
  "$top/scripts/bedservers" stop gate
  settle
  "$top/scripts/bedservers" start --gate "$1" --no-proxy > /dev/null || fail "gate variant $1"
}

regate untrusted
expectpage 0030 /host
regate expired
expectpage 0080 /host
regate nocipher
expectpage 0020 /host
regate badrecord
expectpage 0010 /host

# Results only a token can give. A page fails the channel, so each next request makes a
# fresh connection and handshake, which the armed fault answers.
regate good
for fault in "44 0150" "46 0170" "48 0180" "21 0040"; do
  set -- $fault
  tokenctl fault result 15 "$1" 1 > /dev/null
  expectpage "$2" /host
done
tokenctl fault clear > /dev/null
# A page ends only that request: the next one tries again and gets through.
expecthost gate.lumeko.test /host

# A gate that promises a long body and drops the connection: the browser connection ends
# (curl reports the missing bytes) instead of waiting forever.
regate cutoff
status=0
get /host > "$BED/cut.bin" || status=$?
[ $status -eq 18 ] || fail "cut-off reply: curl status $status (wanted 18, transfer closed early)"
[ "$(stat -c %s "$BED/cut.bin")" -eq 20000 ] || fail "cut-off reply: $(stat -c %s "$BED/cut.bin") bytes delivered, wanted 20000"

# A gate whose status line ends in a bare LF, hiding a Set-Cookie for the whole local origin
# behind it: the reply is refused, and the field never reaches the browser.
regate ctlstatus
get /host > /dev/null || true
grep -q "^HTTP/1.1 502 " "$BED/head" || fail "status line with a bare LF: $(head -1 "$BED/head")"
if grep -qi "^Set-Cookie" "$BED/head"; then
  fail "the Set-Cookie behind a bare LF reached the browser"
fi
regate good
expecthost gate.lumeko.test /host

# Without an address for the gate (its name does not resolve) the channel answers 0230 at once.
gatewaydown
grep -v 'gate.lumeko.test' "$BED/hosts" > "$BED/hosts.new"
cat "$BED/hosts.new" > "$BED/hosts"
gatewayup
expectpage 0230 /host

gatewaydown
echo "failure pages ok"
