#!/usr/bin/env bash
# certinstaller.exe's dialogs in the Windows bed (scripts/bed --wine): the real dialogs and
# API client under Wine 10, in the bundle's folder, against a real softtoken, the token's
# drive as the one medium. No gateway runs: the installer starts the drive's ostrel.exe (the
# Windows tokengate-headless.exe) itself, in the drive's root, and logs in once it serves.
# The same bundle and the same results as dialogs.sh on Linux; the token then holds the new
# root and CA.
#
# The gateway and the installer share one Wine prefix (one wineserver), as they share one
# Windows session: only there can each tell the other's process and user.
#
#   windialogs.sh windialogs.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
DIALOGS=$1
[ -n "${WINE_RUN:-}" ] || fail "not in a Windows bed (scripts/bed --wine)"

tokenup
makebundle
cp "$BUILD_WIN/gateway/headless/tokengate-headless.exe" "$STATE/drive/ostrel.exe"
serial=$(sed -n 's/^serial=//p' "$STATE/token.conf")
# The token's drive as Wine sees it (its drive Z: is /), for the Windows programs only.
drive="Z:${STATE//\//\\}\\drive"
startxvfb 7
windows() { CERTINSTALLER_MEDIA_ROOTS="$drive" WINE_RUN_DISPLAY=1 "$WINE_RUN" "$@"; }

cd "$BUNDLE"
# What the user saw on standard error, the installer's diagnostic lines on standard output.
windows "$DIALOGS" "$PIN" 1 -setcert newroot.cms newca.pem held.pem -setmc bs1.txt \
  > "$BED/diagnostics.out" 2> "$BED/dialogs.out" || fail "dialogs: $(cat "$BED/dialogs.out")"
tr -d '\r' < "$BED/dialogs.out" > "$BED/dialogs.txt"
iconv -f CP1251 -t UTF-8 < "$BED/diagnostics.out" | tr -d '\r' > "$BED/diagnostics.txt"
bundletranscript "$serial" > "$BED/expected.out"
diff -u "$BED/expected.out" "$BED/dialogs.txt" || fail "the user saw other results"
grep -qF "rerevuz.url найден в $drive; запущен шлюз $drive\\ostrel.exe" "$BED/diagnostics.txt" ||
  fail "the drive's gateway was not started: $(cat "$BED/diagnostics.txt")"
# The Linux probe reads the token through a Linux gateway.
export CERTINSTALLER_MEDIA_ROOTS="$STATE/drive"
GATEWAY="$BUILD/gateway/headless/tokengate-headless"
gatewayup
holds root "$BUNDLE/newroot.der" || fail "the token does not hold the new root: $(cat "$BED/holdings.out")"
holds ca "$BUNDLE/newca.der" || fail "the token does not hold the new CA"

gatewaydown

# A wrong PIN: one message, the dialog stays open for another try.
windows "$DIALOGS" 999999 1 -setcert newroot.cms 2> "$BED/wrongpin.out" > /dev/null &&
  fail "a wrong PIN closed the run"
grep -q '^message: Введен неверный PIN' "$BED/wrongpin.out" || fail "wrong PIN: $(cat "$BED/wrongpin.out")"
echo "installer dialogs on Windows ok"
