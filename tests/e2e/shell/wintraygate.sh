#!/usr/bin/env bash
# The tray program as the gateway of Linux clients in the Windows bed (scripts/bed --wine):
# tokengate-unlisted.exe under Wine 10 over the bed's softtoken, its windows on an Xvfb of the
# bed's, started "/silent" from the token's drive folder by windriver.exe (one prefix, one
# wineserver, so the driver reaches its windows). Then, by LEG:
#   browser  headless Chromium works through the pages (log in, choose the business system,
#            the gate page through the token: tests/browser/system.js)
#   proxy    the proxy dialog turns on the bed's tinyproxy with its login; the next login's
#            gate traffic goes through it (its log shows the CONNECT, the page arrives), and
#            with the proxy gone the gate is out of reach
# and in both, the token pulled ends the program with exit code 0.
#
#   wintraygate.sh windriver.exe tokengate-unlisted.exe browser|proxy
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../tls/lib.sh"
DRIVER=$(realpath "$1")
PROGRAM=$(realpath "$2")
LEG=$3
[ -n "${WINE_RUN:-}" ] || fail "not in a Windows bed (scripts/bed --wine)"
[ -f "$PROGRAM" ] || fail "$PROGRAM is not built"
case "$LEG" in browser | proxy) ;; *) fail "unknown leg $LEG" ;; esac
winpath() { local path=$1; echo "Z:${path//\//\\}"; }

PIN=246810
tokenup
startservers
startxvfb 9
[ -f "$STATE/drive/rerevuz.url" ] || fail "the token's drive has no rerevuz.url"

# The driver's script (words separated by tabs): the start, for the proxy leg the dialog
# (texts set first; the check boxes then enable their fields as a user's clicks do), and a
# wait for the program's end, which the token's removal below brings.
exe=$(winpath "$PROGRAM")
{
  echo "start $exe /silent"
  echo "main 60000"
  if [ "$LEG" = proxy ]; then
    cat <<DIALOG
command 32775
find Настройка 20000
settext Настройка 1019 127.0.0.1
settext Настройка 1020 3128
settext Настройка 1023 $BED_PROXY_USER
settext Настройка 1024 $BED_PROXY_PASS
click Настройка 1018
click Настройка 1022
sleep 500
click Настройка 1
gone Настройка 20000
DIALOG
  fi
  echo "waitfirst 180000"
} | sed 's/  */\t/g' > "$BED/traygate.txt"
cd "$STATE/drive"
WINE_RUN_DISPLAY=1 "$WINE_RUN" "$DRIVER" script "$(winpath "$BED/traygate.txt")" > "$BED/traygate.out" 2>&1 &
driver=$!
transcript() { tr -d '\r' < "$BED/traygate.out"; }
reached() { grep -qxF "> $1" <(transcript); }
waiting() { reached 'waitfirst 180000' || ! kill -0 "$driver" 2> /dev/null; }
waitfor 120 waiting && reached 'waitfirst 180000' || fail "the driver did not get to the wait: $(transcript)"
waitport 28016 "$driver" "the driver"
echo "ok: tokengate-unlisted.exe serves"

if [ "$LEG" = browser ]; then
  here="$top/tests/browser"
  [ -d "$here/node_modules/playwright-core" ] || fail "tests/browser/node_modules is missing: run scripts/setup"
  (cd "$here" && node system.js "$START" "$PIN") || fail "browser steps failed: $(transcript)"
  echo "ok: the browser steps through tokengate.exe"
else
  login
  expecthost gate.lumeko.test /host
  grep -q 'CONNECT .*gate.lumeko.test:443' "$BED_SERVERS/tinyproxy.log" ||
    fail "tinyproxy saw no CONNECT to the gate: $(tail -5 "$BED_SERVERS/tinyproxy.log")"
  echo "ok: the gate page through tinyproxy, as the dialog set it"
  "$top/scripts/bedservers" stop proxy
  settle
  expectpage 0200 /host
  echo "ok: with the proxy gone the gate is out of reach (page 0200)"
fi

ctl 0 pull > /dev/null
wait "$driver" || fail "the driver failed: $(transcript)"
out=$(transcript)
[[ "$out" == *$'> waitfirst 180000\nexit 0\n= 0'* ]] || fail "the token pulled: not the end with exit 0:"$'\n'"$out"
portclosed || fail "the port is still open after the program's end"
echo "ok: the token pulled ends the program, exit 0"
echo "tokengate.exe $LEG leg in the Windows bed ok"
