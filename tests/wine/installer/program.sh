#!/usr/bin/env bash
# certinstaller.exe itself under Wine with Xvfb, driven from outside by windriver.exe: the
# command line after the program's name reaches the main dialog, a run without any token
# drive ends in the login's message box and leaves the dialog open with the PIN field
# emptied, "Выход" ends the program with 0, and the run's diagnostic lines reach the
# redirected standard output as UTF-8 without the PIN; its resources carry the project's
# version, the about item's text and the manifest. Runs under scripts/wine-gui.
#
#   program.sh certinstaller.exe windriver.exe VERSION
set -uo pipefail
PROGRAM=$1
DRIVER=$2
VERSION=$3
. "$(dirname "$0")/../winshell/drive.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
MAIN='Установка сертификатов'
BOX=certinstaller
PIN=4711
# No medium: an empty folder is the only one probed.
mkdir empty
export CERTINSTALLER_MEDIA_ROOTS
CERTINSTALLER_MEDIA_ROOTS=$(winpath "$work/empty")

wine "$PROGRAM" -setcert a.pem >"$work/out" 2>/dev/null &
program=$!
main=$(drive find "$MAIN" 30000)
expect_line "the main dialog: Выполнить" "$main" $'1\tButton\tenabled\tunchecked\tВыполнить'
expect_line "the main dialog: Выход" "$main" $'2\tButton\tenabled\tunchecked\tВыход'
expect_line "the main dialog: the last line" "$main" $'-1\tStatic\tenabled\t-\t- нажать кнопку "Выполнить"'

drive settext "$MAIN" 1001 "$PIN" >/dev/null || fail "typing the PIN"
expect_line "the PIN typed (another process may read a password field under Wine)" "$(drive find "$MAIN" 5000)" \
  $'1001\tEdit\tenabled\t-\t'"$PIN"
drive click "$MAIN" 1 >/dev/null || fail "pressing Выполнить"
box=$(drive find "$BOX" 30000)
expect_line "no drive: the login's message" "$box" \
  $'65535\tStatic\tenabled\t-\tНе удалось выполнить авторизацию на токене  [ код 0; LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url]'
drive click "$BOX" 1 >/dev/null
drive gone "$BOX" 10000 >/dev/null || fail "the message box stayed"
main=$(drive find "$MAIN" 10000)
expect_line "the dialog stays open, the PIN field emptied" "$main" $'1001\tEdit\tenabled\t-\t'
drive click "$MAIN" 2 >/dev/null
waitexit $program 20 || fail "Выход did not end the program"
expect_status "Выход ends the program" "${exitstatus:-99}" 0

out=$(tr -d '\r' <"$work/out")
expect_line "the diagnostic line, in UTF-8" "$(sed 's/\]Exception/]\nException/g' <<<"$out")" \
  'Exception: [LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url]'
expect_no_line "no PIN in the output" "$out" "$PIN"

# The version resource carries the project's version; the manifest asks for common controls
# 6, DPI awareness and no elevation; string 101 is the system menu's about item.
resource=$(drive resversion "$(winpath "$PROGRAM")")
expect_line "file version" "$resource" "file $VERSION.0.0"
expect_line "FileVersion" "$resource" "FileVersion $VERSION"
expect_line "OriginalFilename" "$resource" "OriginalFilename certinstaller.exe"
manifest=$(drive resmanifest "$(winpath "$PROGRAM")")
for part in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' '>true</dpiAware>'; do
  if grep -qF -- "$part" <<<"$manifest"; then pass "manifest: $part"; else fail "manifest lacks $part"; fi
done
expect_equal "string 101" "$(drive resstring "$(winpath "$PROGRAM")" 101)" "&О проекте certinstaller..."

finish
