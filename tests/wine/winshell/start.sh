#!/usr/bin/env bash
# tokengate.exe itself, in the start paths that a machine without a token can show: --help
# and --version on standard output (and in a box when there is none), the message when no
# token can be opened, and the named mutex refusing a second start for as long as the first
# runs: the question (Yes opens the page, No ends quietly), "/silent" ending without one,
# "/fwupdate" meeting it too. browserprobe.exe stands in for the registered browser. Runs
# under scripts/wine-gui. With a token (WITH_TOKEN=1, the Debian 13 bed with its vpcd) the
# first start serves instead of showing the message, and ends by "Выход".
#
#   start.sh tokengate.exe windriver.exe browserprobe.exe VERSION
set -uo pipefail
PROGRAM=$1
DRIVER=$2
PROBE=$3
VERSION=$4
WITH_TOKEN=${WITH_TOKEN:-0}
. "$(dirname "$0")/drive.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
BOX=tokengate
NOTOKEN='Ошибка! Не удается открыть Corvalent KARVEX Device.'
RUNNING='Приложение Lumeko-TLS уже запущено.\nОткрыть страницу приложения в браузере ?'

# --- --version and --help write to the standard output they are given, and end with 0.
version=$(wine "$PROGRAM" --version 2>/dev/null | tr -d '\r')
expect_status "--version exit" "${PIPESTATUS[0]}" 0
expect_line "--version" "$version" "tokengate $VERSION"
out=$(wine "$PROGRAM" --help 2>/dev/null | tr -d '\r')
expect_line "--help" "$out" "Использование: tokengate [/silent | /fwupdate | --help | --version]"
expect_line "--help names /fwupdate" "$out" "  /fwupdate    перевести токен в режим обновления прошивки и завершиться"
# Without any standard output (a start from an icon), the same text shows in a box instead.
shown="${version//$'\n'/\\n}\\n"
wine "$PROGRAM" --version >&- 2>&- &
quiet=$!
box=$(drive find "$BOX" 20000 1)
expect_line "--version without an output: a box" "$box" $'65535\tStatic\tenabled\t-\t'"$shown"
drive click "$BOX" 1 >/dev/null
waitexit $quiet 20 || fail "the --version box did not end the program"
expect_status "--version from a box" "${exitstatus:-99}" 0

# The program's own resources: the tray menu 130 and the system menu's About entry.
expect_equal "menu 130 of tokengate.exe" "$(drive resmenu "$(winpath "$PROGRAM")" 130)" \
  $'32774\tОткрыть\n32775\tНастройки прокси\n32776\tВыход'
expect_equal "string 101 of tokengate.exe" "$(drive resstring "$(winpath "$PROGRAM")" 101)" "&About tokengate..."

usebrowserprobe "$PROBE" "$work/browser.log"

# The version resource carries the project's version; the manifest asks for common controls
# 6, per-monitor DPI awareness and no elevation.
resource=$(drive resversion "$(winpath "$PROGRAM")")
expect_line "file version" "$resource" "file $VERSION.0.0"
expect_line "FileVersion" "$resource" "FileVersion $VERSION"
expect_line "OriginalFilename" "$resource" "OriginalFilename tokengate.exe"
manifest=$(drive resmanifest "$(winpath "$PROGRAM")")
for part in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
  '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>'; do
  if grep -qF -- "$part" <<<"$manifest"; then pass "manifest: $part"; else fail "manifest lacks $part"; fi
done

# --- The first start holds the mutex for its whole run.
printf '[InternetShortcut]\r\nURL=http://127.0.0.1:28016/start\r\n' >rerevuz.url
wine "$PROGRAM" 2>"$work/first.err" &
first=$!
if [ "$WITH_TOKEN" = 1 ]; then
  drive main 30000 >/dev/null || fail "the first start shows no main window"
else
  box=$(drive find "$BOX" 30000 1)
  expect_line "no token: the message" "$box" $'65535\tStatic\tenabled\t-\t'"$NOTOKEN"
fi

# A second start asks whether to open the page (a shortcut and a browser are there); No ends it.
wine "$PROGRAM" 2>/dev/null &
second=$!
box=$(drive find "$BOX" 30000 7)
expect_line "second start: the question" "$box" $'65535\tStatic\tenabled\t-\t'"$RUNNING"
expect_line "the question's Yes" "$box" $'6\tButton\tenabled\tunchecked\t&Yes'
drive click "$BOX" 7 >/dev/null
waitexit $second 20 || fail "No did not end the second start"
expect_status "second start after No" "${exitstatus:-99}" 0

# Yes opens the start page in the registered browser, and ends the second start as well.
wine "$PROGRAM" 2>/dev/null &
second=$!
drive find "$BOX" 30000 6 >/dev/null || fail "no question for Yes"
drive click "$BOX" 6 >/dev/null
waitexit $second 20 || fail "Yes did not end the second start"
expect_status "second start after Yes" "${exitstatus:-99}" 0
for _ in $(seq 50); do [ -s "$work/browser.log" ] && break; sleep 0.2; done
expect_line "Yes opened the page" "$(tr -d '\r' <"$work/browser.log" 2>/dev/null)" "http://127.0.0.1:28016/start"

# "/fwupdate" while a gateway runs only meets the running gateway: the same question.
wine "$PROGRAM" /fwupdate 2>/dev/null &
fw=$!
box=$(drive find "$BOX" 30000 7)
expect_line "/fwupdate while running: the question" "$box" $'65535\tStatic\tenabled\t-\t'"$RUNNING"
drive click "$BOX" 7 >/dev/null
waitexit $fw 20 || fail "No did not end the /fwupdate start"
expect_status "/fwupdate while running" "${exitstatus:-99}" 0

# "/silent", in any letter case, ends without a question and says why on standard error.
for switch in /silent /SILENT; do
  wine "$PROGRAM" $switch 2>"$work/silent.err" >/dev/null &
  silent=$!
  waitexit $silent 30 || fail "$switch while running did not end"
  expect_status "$switch while running" "${exitstatus:-99}" 0
  expect_line "$switch says why" "$(tr -d '\r' <"$work/silent.err")" \
    "tokengate: шлюз tokengate этого пользователя уже запущен; этот запуск завершается"
done
drive find "$BOX" 0 7 >/dev/null && fail "a /silent start asked"

# The first start ends; its mutex goes with it, and the next start is a first one again.
if [ "$WITH_TOKEN" = 1 ]; then
  drive command 32776 >/dev/null
  waitexit $first 30 || fail "Выход did not end the first start"
  expect_status "first start after Выход" "${exitstatus:-99}" 0
else
  drive click "$BOX" 1 >/dev/null
  waitexit $first 20 || fail "OK did not end the first start"
  expect_status "no token: the exit code" "${exitstatus:-99}" 1
  wine "$PROGRAM" 2>/dev/null &
  again=$!
  box=$(drive find "$BOX" 30000 1)
  expect_line "after the first ended: no question, the token's message" "$box" $'65535\tStatic\tenabled\t-\t'"$NOTOKEN"
  drive click "$BOX" 1 >/dev/null
  waitexit $again 20 || fail "OK did not end the start after the first"
  # "/silent" without a token: no box, the reason on standard error, exit code 1.
  wine "$PROGRAM" /silent 2>"$work/notoken.err" >/dev/null &
  silent=$!
  sleep 3
  drive find "$BOX" 0 1 >/dev/null && fail "a /silent start without a token showed a box"
  waitexit $silent 30 || fail "/silent without a token did not end"
  expect_status "/silent without a token" "${exitstatus:-99}" 1
  expect_line "/silent without a token says why" "$(tr -d '\r' <"$work/notoken.err")" \
    "tokengate: Шлюз tokengate не запущен: Токен Corvalent KARVEX не найден, шлюз не запущен. Подключите токен и запустите tokengate снова."
fi

finish
