#!/usr/bin/env bash
# tokengate.exe's ordinary start (no "/silent") in the Windows bed (scripts/bed --wine), the
# real program under Wine 10 over the bed's softtoken, from the token's drive folder:
# browserprobe.exe, registered for http addresses in the user's classes, stands in for the
# browser. The start serves and opens the token's start page in it; the page arrives for a
# Windows client (windriver.exe, the real program's owner check finding its user); a second
# start asks, and Yes opens the page again and ends that start; "Выход" ends the first.
#
#   wintraystart.sh windriver.exe browserprobe.exe
set -euo pipefail
. "$(dirname "$0")/lib.sh"
DRIVER=$(realpath "$1")
PROBE=$(realpath "$2")
PROGRAM="$BUILD_WIN/gateway/winshell/tokengate.exe"
[ -n "${WINE_RUN:-}" ] || fail "not in a Windows bed (scripts/bed --wine)"
[ -f "$PROGRAM" ] || fail "$PROGRAM is not built"
winpath() { local path=$1; echo "Z:${path//\//\\}"; }

tokenup
startxvfb 9
[ -f "$STATE/drive/rerevuz.url" ] || fail "the token's drive has no rerevuz.url"
: > "$BED/browser.log"
export BROWSERPROBE_LOG
BROWSERPROBE_LOG=$(winpath "$BED/browser.log")

# The driver's script, words separated by tabs. reg.exe runs in the driver's prefix, the one
# the program then starts in; the driver quotes each word, so the command's own quotes go
# escaped, and the one word with blanks is written with its tabs.
exe=$(winpath "$PROGRAM")
printf 'start\tC:\\windows\\system32\\reg.exe\tadd\tHKCU\\Software\\Classes\\http\\shell\\open\\command\t/ve\t/d\t%s\t/f\n' \
  "\\\"$(winpath "$PROBE")\\\" \\\"%1\\\"" > "$BED/start.txt"
sed 's/  */\t/g' >> "$BED/start.txt" <<SCRIPT
wait 30000
start $exe
main 60000
sleep 3000
get $START
start $exe
find tokengate 30000 6
click tokengate 6
wait 30000
command 32776
wait 30000 2
connect 28016
SCRIPT
cd "$STATE/drive"
WINE_RUN_DISPLAY=1 "$WINE_RUN" "$DRIVER" script "$(winpath "$BED/start.txt")" > "$BED/start.out" 2>&1 ||
  fail "the driver failed: $(tr -d '\r' < "$BED/start.out")"
out=$(tr -d '\r' < "$BED/start.out")

expect() { # what, lines that follow each other in the transcript
  [[ "$out" == *"$2"* ]] || fail "$1: not in the transcript:"$'\n'"$out"
  echo "ok: $1"
}
expect "the browser registered" $'\nexit 0\n= 0\n> start Z:'
expect "the start page through tokengate.exe" $'\nHTTP/1.1 200 OK\n'
expect "the question's Yes ends the second start" $'> click tokengate 6\n= 0\n> wait 30000\nexit 0\n= 0'
expect "Выход ends the first, exit 0" $'> wait 30000 2\nexit 0\n= 0'
expect "and the port is free" $'> connect 28016\nclosed\n= 0'
opened=$(tr -d '\r' < "$BED/browser.log")
[ "$opened" = "$START"$'\n'"$START" ] ||
  fail "the browser was given [$opened], wanted the token's start page [$START] twice (the start, then Yes)"
echo "ok: the ordinary start and the question's Yes opened the token's start page"
echo "tokengate.exe's ordinary start in the Windows bed ok"
