#!/usr/bin/env bash
# The installer's dialogs run in the bundle's folder against the real gateway and token:
# a root in a CMS container, a new CA, a certificate the token already holds and a business
# system. The user sees the expected details; the token then holds the new root and CA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
DIALOGS="$BUILD/tests/e2e/installer/installerdialogs"

tokenup
drivemedium
gatewayup
makebundle
serial=$(sed -n 's/^serial=//p' "$STATE/token.conf")

cd "$BUNDLE"
QT_QPA_PLATFORM=offscreen "$DIALOGS" "$PIN" 1 -setcert newroot.cms newca.pem held.pem -setmc bs1.txt \
  > "$BED/dialogs.out" 2> "$BED/dialogs.err" || fail "dialogs: $(cat "$BED/dialogs.out" "$BED/dialogs.err")"
bundletranscript "$serial" > "$BED/expected.out"
diff -u "$BED/expected.out" "$BED/dialogs.out" || fail "the user saw other results"
startsended 1
holds root "$BUNDLE/newroot.der" || fail "the token does not hold the new root: $(cat "$BED/holdings.out")"
holds ca "$BUNDLE/newca.der" || fail "the token does not hold the new CA"

# Run again: both certificates are on the token now, and the installer finds them there
# itself and sends neither.
QT_QPA_PLATFORM=offscreen "$DIALOGS" "$PIN" 1 -setcert newroot.cms newca.pem > "$BED/again.out" 2>&1 ||
  fail "second run: $(cat "$BED/again.out")"
[ "$(grep -c 'Сертификат был загружен ранее' "$BED/again.out")" -eq 2 ] || fail "second run: $(cat "$BED/again.out")"
echo "installer dialogs ok"
