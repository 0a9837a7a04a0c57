#!/usr/bin/env bash
# The real tokengate in the test bed: the start-up cases as a table, then the running
# gateway with second starts beside it, then the firmware-update switch.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
makedrive
cd "$BED/drive"

# runcase NAME RC MESSAGE-SHOWN(yes|no) MESSAGE NEW-BROWSER-LINES args...
runcase() {
  local name=$1 rc=$2 shown=$3 message=$4 added=$5
  shift 5
  local before got
  before=$(browserlines)
  set +e
  "$GATEWAY" "$@" > "$BED/case.out" 2> "$BED/case.err"
  got=$?
  set -e
  [ "$got" = "$rc" ] || fail "$name: exit code $got, expected $rc"
  if [ "$shown" = yes ]; then
    grep -qF "$message" "$BED/case.err" || fail "$name: '$message' not on standard error"
  else
    ! grep -qF "$message" "$BED/case.err" || fail "$name: '$message' shown"
  fi
  if [ "$added" -gt 0 ]; then
    waitfor 5 atleastlines $((before + added)) || fail "$name: the browser was not started"
    [ "$(tail -n 1 "$BED/browser.log")" = "$STARTURL" ] ||
      fail "$name: the browser got '$(tail -n 1 "$BED/browser.log")', expected exactly the URL"
  fi
  sleep 0.3 # a browser started late would show here
  [ "$(browserlines)" -eq $((before + added)) ] || fail "$name: browser started $(($(browserlines) - before)) times, expected $added"
  echo "ok: $name"
}

# No token in any reader.
runcase "no token"                   1 yes "$NO_TOKEN" 0
runcase "no token, /SILENT"          1 no  "$NO_TOKEN" 0 /SILENT
runcase "switch and more is ordinary" 1 yes "$NO_TOKEN" 0 /silent now
portclosed || fail "something listens on 28016 without a gateway"

state=$("$SOFTTOKEN_UP")

# The first gateway, silent: it serves but opens no page and shows nothing.
"$GATEWAY" /SILENT > "$BED/first.out" 2> "$BED/first.err" &
first=$!
waitfor 15 portopen || fail "the gateway never listened on 28016"
sleep 1.5 # past the page delay
[ "$(browserlines)" -eq 0 ] || fail "/SILENT opened the browser"
! grep -qF "$NO_TOKEN" "$BED/first.err" || fail "/SILENT showed a message"
# The token's own start page, through the local channel.
page=$(sed -n 's/^URL=//p' "$state/drive/rerevuz.url" | tr -d '\r')
code=$(curl --noproxy '*' -s -m 10 -o /dev/null -w '%{http_code}' "$page")
[ "$code" = 200 ] || fail "the token's start page through the gateway answered '$code'"

runcase "second start, /silent"      0 no  "$ALREADY" 0 /silent
runcase "second start asks, Yes by default" 0 yes "$ALREADY" 1
runcase "second start, /fwupdate only asks" 0 yes "$ALREADY" 1 /fwupdate
[ "$(ctl 0 mode)" = normal ] || fail "a second /fwupdate reached the token"
kill -0 "$first" 2>/dev/null || fail "the first gateway ended"
portopen || fail "the first gateway stopped serving"

kill -TERM "$first"
set +e
wait "$first"
rc=$?
set -e
[ "$rc" = 0 ] || fail "SIGTERM: exit code $rc"
waitfor 5 portclosed || fail "port 28016 still open after the gateway ended"
echo "ok: first gateway served beside second starts and ended on SIGTERM"

# An ordinary start opens exactly the address, not the shortcut's later lines.
before=$(browserlines)
"$GATEWAY" > "$BED/normal.out" 2> "$BED/normal.err" &
normal=$!
waitfor 15 atleastlines $((before + 1)) || fail "an ordinary start opened no page"
[ "$(tail -n 1 "$BED/browser.log")" = "$STARTURL" ] || fail "page opened as '$(tail -n 1 "$BED/browser.log")'"
portopen || fail "the ordinary start does not serve"
kill -TERM "$normal"
wait "$normal" || fail "the ordinary start did not end cleanly"
echo "ok: ordinary start opened exactly the start page"

# Firmware update: one command to the token, no settings load, nothing served.
commands=$(ctl 0 status | sed -n 's/.* commands=\([0-9]*\).*/\1/p')
runcase "/fwupdate"                  0 no  "$NO_TOKEN" 0 /fwupdate
[ "$(ctl 0 mode)" = update ] || fail "/fwupdate: the token is not in update mode"
after=$(ctl 0 status | sed -n 's/.* commands=\([0-9]*\).*/\1/p')
[ "$after" = $((commands + 1)) ] || fail "/fwupdate sent $((after - commands)) commands, expected 1"
[ "$(ctl 0 last)" = "DE51000000000000 8" ] || fail "/fwupdate: last command $(ctl 0 last)"
portclosed || fail "/fwupdate started serving"
echo "startup ok"
