#!/usr/bin/env bash
# The whole installation on Windows, in the Windows bed (scripts/bed --wine): the real
# certinstaller.exe, run from the bundle's folder with the bundle's command line, against
# softtoken, and the real tokengate.exe on the token's drive as ostrel.exe. No gateway runs
# at first, so the installer starts the drive's one in the drive's root and logs in once it
# serves. windriver.exe does what the user does (the PIN, the account, "Выполнить",
# "Подробнее>>", "Копировать в буфер", back, "ОК") and reads what the dialogs and the
# clipboard show: the same results as dialogs.sh on Linux. The token then holds the new root
# and CA. A second run, with tokengate.exe already serving, installs the same way.
#
# Every Windows program of one run lives in one Wine prefix (one wineserver, as one Windows
# session): only there can the gateway's owner check see the installer's process.
#
#   winprogram.sh windriver.exe browserprobe.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
DRIVER=$1
BROWSER=$2
[ -n "${WINE_RUN:-}" ] || fail "not in a Windows bed (scripts/bed --wine)"
INSTALLER="$BUILD_WIN/installer/app/win32/certinstaller.exe"
TRAY="$BUILD_WIN/gateway/winshell/tokengate.exe"
[ -f "$INSTALLER" ] && [ -f "$TRAY" ] || fail "certinstaller.exe and tokengate.exe are not both built"
winpath() { local path=$1; echo "Z:${path//\//\\}"; }

tokenup
makebundle
cp "$TRAY" "$STATE/drive/ostrel.exe"
cp "$INSTALLER" "$BUNDLE/certinstaller.exe"
serial=$(sed -n 's/^serial=//p' "$STATE/token.conf")
drive=$(winpath "$STATE/drive")
startxvfb 11
# The gateway's ordinary start opens its start page: browserprobe.exe, registered for http
# addresses in each run's prefix, notes it instead.
export BROWSERPROBE_LOG
MAIN='Установка сертификатов'
RESULTS='Результаты установки'

# run NAME BEFORE DURING: one installation through the driver, in a prefix of its own: the
# driver's commands BEFORE (lines, words separated by tabs) ahead of the installer's start,
# DURING after "Выполнить". The transcript goes to $BED/NAME.out (and $out), the installer's
# diagnostic lines to $BED/NAME.diag. The script below writes bars for the driver's tabs.
run() {
  local name=$1 before=$2 during=$3
  BROWSERPROBE_LOG=$(winpath "$BED/$name.browser")
  : > "$BED/$name.browser"
  {
    # The program in quotes, as Windows registers a browser (\" is a quote inside a word for
    # reg.exe, whose words go to it as they are); the address follows as its parameter.
    printf 'startout\t%s\tC:\\windows\\system32\\reg.exe\tadd\tHKCR\\http\\shell\\open\\command\t/ve\t/d\t\\"%s\\"\t/f\n' \
      "$(winpath "$BED/$name.reg")" "$(winpath "$BROWSER")"
    printf 'wait\t30000\n'
    printf '%s\n' "$before"
    tr '|' '\t' <<SCRIPT
startout|$(winpath "$BED/$name.diag")|certinstaller.exe|-setcert|newroot.cms|newca.pem|held.pem|-setmc|bs1.txt
find|$MAIN|60000
settext|$MAIN|1001|$PIN
choose|$MAIN|0
click|$MAIN|1
$during
find|$RESULTS|120000
click|$RESULTS|1
find|$RESULTS|20000|1007
emptyclipboard
click|$RESULTS|1007
sleep|500
clipboard
click|$RESULTS|1
gone|$RESULTS|20000|1007
find|$RESULTS|20000
click|$RESULTS|2
wait|60000
connect|28016
SCRIPT
  } > "$BED/$name.txt"
  (cd "$BUNDLE" && CERTINSTALLER_MEDIA_ROOTS="$drive" WINE_RUN_DISPLAY=1 "$WINE_RUN" "$DRIVER" script \
    "$(winpath "$BED/$name.txt")") > "$BED/$name.out" 2>&1 ||
    fail "$name: the driver failed: $(tr -d '\r' < "$BED/$name.out"); the installer said: $(tr -d '\r' < "$BED/$name.diag" 2> /dev/null)"
  out=$(tr -d '\r' < "$BED/$name.out")
}

expect() { # what, lines that follow each other in the transcript
  [[ "$out" == *"$2"* ]] || fail "$1: not in the transcript:"$'\n'"$out"
  echo "ok: $1"
}

# What dialogs.sh's user sees on Linux: the summary, then the details as copied.
clipboard=$(bundledetails "$serial")

results() { # name
  expect "$1: the summary" $'\n65535\tStatic\tenabled\t-\tУстановка успешно выполнена!\n'
  expect "$1: the details, copied" $'> clipboard\n'"$clipboard"$'\n\n= 0'
  expect "$1: \"ОК\" ends the installer with 0" $'> wait 60000\nexit 0\n= 0'
  expect "$1: a gateway serves afterwards" $'> connect 28016\nopen\n= 0'
  if grep -qF "$PIN" "$BED/$1.diag"; then fail "$1: the PIN is in the diagnostic lines"; fi
}

# No gateway runs: the installer starts the drive's tokengate.exe in the drive's root.
run alone $'connect\t28016' ""
expect "alone: no gateway at first" $'> connect 28016\nclosed\n= 0'
results alone
# The installer names the program it started only when its first login finds no gateway
# yet, which a start from nothing always does.
diag=$(tr -d '\r' < "$BED/alone.diag")
grep -qF "rerevuz.url найден в $drive; запущен шлюз $drive\\ostrel.exe" <<< "$diag" ||
  fail "alone: the drive's gateway was not started: $diag"
# Only the drive's program could open the start page: no other gateway was in the prefix.
[ "$(tr -d '\r' < "$BED/alone.browser")" = "$START" ] ||
  fail "alone: the gateway opened \"$(cat "$BED/alone.browser")\", not the token's start page $START"
echo "ok: alone: the drive's tokengate.exe started in the drive's root and opened the start page"

# Checked on the token through a Linux gateway of the bed's (the Windows one refuses Linux
# clients, as it must).
checktoken() { # name
  export CERTINSTALLER_MEDIA_ROOTS="$STATE/drive"
  GATEWAY="$BUILD/gateway/headless/tokengate-headless"
  gatewayup
  holds root "$BUNDLE/newroot.der" || fail "$1: the token does not hold the new root: $(cat "$BED/holdings.out")"
  holds ca "$BUNDLE/newca.der" || fail "$1: the token does not hold the new CA"
  gatewaydown
  unset CERTINSTALLER_MEDIA_ROOTS
  echo "ok: $1: the token holds the new root and CA"
}
checktoken alone

# tokengate.exe already serves when the installer starts: a fresh token and bundle, the
# tray program started first (/silent: no page), serving before the installer runs. The
# installer still starts the drive's program, which meets the running one and asks whether
# to open the page (its boxes carry its file name, "ostrel"): "No" ends it. The same
# results, and no page opened.
"$SOFTTOKEN_DOWN" --reader 0 > /dev/null
rm -rf "$BED/token0" "$BED/bundle"
tokenup
makebundle
cp "$TRAY" "$STATE/drive/ostrel.exe"
cp "$INSTALLER" "$BUNDLE/certinstaller.exe"
serial=$(sed -n 's/^serial=//p' "$STATE/token.conf")
clipboard="Серийный номер: $serial; ${clipboard#*; }"
RUNNING='Приложение Lumeko-TLS уже запущено.\nОткрыть страницу приложения в браузере ?'
run running "$(tr '|' '\t' <<SCRIPT
start|$(winpath "$TRAY")|/silent
main|60000
sleep|1500
connect|28016
SCRIPT
)" "$(tr '|' '\t' <<SCRIPT
find|ostrel|60000|7
click|ostrel|7
gone|ostrel|20000|7
SCRIPT
)"
expect "running: tokengate.exe serves before the installer starts" $'> connect 28016\nopen\n= 0'
expect "running: the drive's program asks, the gateway being up" $'\n65535\tStatic\tenabled\t-\t'"$RUNNING"$'\n'
results running
[ ! -s "$BED/running.browser" ] || fail "running: a page was opened: $(cat "$BED/running.browser")"
checktoken running
echo "certinstaller.exe with tokengate.exe in the Windows bed ok"
