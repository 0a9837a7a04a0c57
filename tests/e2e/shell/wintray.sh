#!/usr/bin/env bash
# tokengate.exe in the Windows bed (scripts/bed --wine): the real tray program under Wine 10,
# its token the bed's softtoken through the root's pcscd, its windows on an Xvfb of the
# bed's. windriver.exe runs in the same Wine prefix (one wineserver, one session, as the
# mutex and the windows need) and works through a script: the start to serving, a second
# start refused, the token's page through it (asked for by the driver: a Linux client's
# connection is reset, the owner check finding no Windows user behind it), the proxy
# dialog's change stored on the token and read back from it, the proxy removed again, and,
# once this shell pulls the token, the program's end; then, the token back, the port held by
# another program, and "/fwupdate".
#
#   wintray.sh windriver.exe
set -euo pipefail
. "$(dirname "$0")/lib.sh"
DRIVER=$1
PROGRAM="$BUILD_WIN/gateway/winshell/tokengate.exe"
[ -n "${WINE_RUN:-}" ] || fail "not in a Windows bed (scripts/bed --wine)"
[ -f "$PROGRAM" ] || fail "$PROGRAM is not built"
winpath() { local path=$1; echo "Z:${path//\//\\}"; }

"$SOFTTOKEN_UP" --reader 0 > /dev/null
START0=$(sed -n 's/^start page: //p' "$BED/token0/provision.txt")
startxvfb 9
cd "$BED"

# The driver's script: words separated by tabs.
exe=$(winpath "$PROGRAM")
sed 's/  */\t/g' > "$BED/tray.txt" <<SCRIPT
start $exe /silent
main 60000
sleep 1500
main 1000
connect 28016
get $START0
start $exe /silent
wait 60000
command 32775
find Настройка 20000
settext Настройка 1019 127.0.0.1
settext Настройка 1020 3128
click Настройка 1018
sleep 500
click Настройка 1
gone Настройка 20000
command 32775
find Настройка 20000
click Настройка 1018
sleep 500
click Настройка 1
gone Настройка 20000
sleep 200
waitfirst 120000
connect 28016
SCRIPT
WINE_RUN_DISPLAY=1 "$WINE_RUN" "$DRIVER" script "$(winpath "$BED/tray.txt")" > "$BED/tray.out" 2>&1 &
driver=$!
transcript() { tr -d '\r' < "$BED/tray.out"; }
reached() { grep -qxF "> $1" <(transcript); }

# Pulled once the dialog's work is done: the program ends by itself.
waitfor 120 reached 'waitfirst 120000' || fail "the driver did not get through the dialog: $(transcript)"
ctl 0 pull > /dev/null
wait "$driver" || fail "the driver failed: $(transcript)"
out=$(transcript)

expect() { # what, lines that follow each other in the transcript
  [[ "$out" == *"$2"* ]] || fail "$1: not in the transcript:"$'\n'"$out"
  echo "ok: $1"
}
expect "the main window, hidden after its first moment" $'> main 1000\nhidden\n= 0'
expect "serving while the window runs" $'> connect 28016\nopen\n= 0'
expect "the token's page through tokengate.exe" $'\nHTTP/1.1 200 OK\n= 0'
expect "a second start refused" $'> wait 60000\nexit 0\n= 0'
# The dialog opened the second time with what the token gave back after the store.
expect "the stored proxy host read back from the token" $'\n1019\tEdit\tenabled\t-\t127.0.0.1\n'
expect "the stored proxy port read back from the token" $'\n1020\tEdit\tenabled\t-\t3128\n'
expect "the proxy on when read back" $'\n1018\tButton\tenabled\tchecked\tИспользовать HTTP прокси\n'
expect "the token pulled ends the program, exit 0" $'> waitfirst 120000\nexit 0\n= 0'
expect "and the port is free" $'> connect 28016\nclosed\n= 0'
# The token back: "/fwupdate" sends it the one command and ends, nothing served.
ctl 0 insert > /dev/null
"$SOFTTOKEN" wait-present "$READER0" 10000 || fail "the token did not come back"

# Another program holds the gateway's port: the start says so in a box and ends with 2.
holdport
sed 's/  */\t/g' > "$BED/held.txt" <<SCRIPT
start $exe
find tokengate 60000 1
click tokengate 1
waitfirst 60000
SCRIPT
WINE_RUN_DISPLAY=1 "$WINE_RUN" "$DRIVER" script "$(winpath "$BED/held.txt")" > "$BED/held.out" 2>&1 ||
  fail "the driver failed with the port held: $(tr -d '\r' < "$BED/held.out")"
kill "$holder"
wait "$holder" 2> /dev/null || true
out=$(tr -d '\r' < "$BED/held.out")
expect "the port held: the box says the program ends" \
  '\nБраузер не сможет работать через шлюз, поэтому tokengate завершает работу.'
expect "the port held: exit code 2" $'> waitfirst 60000\nexit 2\n= 0'

commands=$(ctl 0 status | sed -n 's/.* commands=\([0-9]*\).*/\1/p')
"$WINE_RUN" "$PROGRAM" /fwupdate > "$BED/fwupdate.out" 2>&1 || fail "/fwupdate: exit $?: $(cat "$BED/fwupdate.out")"
[ "$(ctl 0 mode)" = update ] || fail "/fwupdate: the token is not in update mode"
after=$(ctl 0 status | sed -n 's/.* commands=\([0-9]*\).*/\1/p')
[ "$after" = $((commands + 1)) ] || fail "/fwupdate sent $((after - commands)) commands, expected 1"
[ "$(ctl 0 last)" = "DE51000000000000 8" ] || fail "/fwupdate: last command $(ctl 0 last)"
portclosed || fail "/fwupdate started serving"
echo "ok: /fwupdate switched the token to update mode with one command"
echo "tokengate.exe in the Windows bed ok"
