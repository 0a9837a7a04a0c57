#!/usr/bin/env bash
# The installer's whole conversation through the real gateway and software token: login
# (SID0 from the token's drive, the gateway start asked for), token information, both
# certificate lists, one object, one certificate and one business system installed; the
# token afterwards holds the new CA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

tokenup
drivemedium
gatewayup
makebundle

"$PROBE" conversation "$PIN" 1 "$BUNDLE/newca.pem" "$BUNDLE/bs1.txt" > "$BED/conversation.out" ||
  fail "conversation: $(cat "$BED/conversation.out")"
out="$BED/conversation.out"
grep -q '^Login 1 sid2=..* lasterror=$' "$out" || fail "login: $(cat "$out")"
grep -q '^GetTokenInfo 1 serial=KX[0-9]* devcfg=KX310;TLS10;WEB;BS buildid=4.2.17 rnginitdate=....-..-..$' "$out" ||
  fail "token info: $(cat "$out")"
grep -q '^GetObjectList root 1 count=1$' "$out" || fail "root list: $(cat "$out")"
grep -q '^GetObjectList ca 1 count=1$' "$out" || fail "CA list: $(cat "$out")"
grep -q '^GetObject 1 name=[^ ]* bytes=[0-9]* decoded=yes$' "$out" || fail "root object: $(cat "$out")"
grep -q '^SetCertificate 1$' "$out" || fail "certificate refused: $(cat "$out")"
grep -q '^SetMC 1$' "$out" || fail "business system refused: $(cat "$out")"
startsended 1
holds ca "$BUNDLE/newca.der" || fail "the token does not hold the new CA: $(cat "$BED/holdings.out")"

# A wrong PIN is the token's verdict, returned unchanged.
"$PROBE" holdings 000000 1 > "$BED/wrong.out" && fail "a wrong PIN logged in"
grep -q '^Login 29 ' "$BED/wrong.out" || fail "wrong PIN: $(cat "$BED/wrong.out")"
echo "installer conversation ok"
