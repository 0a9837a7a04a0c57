# Helpers of the tokengate end-to-end scripts; sourced inside the test bed.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM # no display: the program picks offscreen itself

source "$(dirname "${BASH_SOURCE[0]}")/../bedlib.sh"
FAIL_LOGS=() # the scripts say what failed themselves
GATEWAY="$BUILD/gateway/shell/tokengate"
NO_TOKEN="Ошибка! Не удается открыть Corvalent KARVEX Device."
ALREADY="Приложение Lumeko-TLS уже запущено."

# waitfor SECONDS command...: retries the command every 0.1 s.
waitfor() {
  local tenths=$(($1 * 10))
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

browserlines() { wc -l < "$BED/browser.log"; }
atleastlines() { [ "$(browserlines)" -ge "$1" ]; }

# ctl SLOT command...: the control socket of the card in that reader slot.
ctl() {
  local slot=$1
  shift
  "$SOFTTOKEN" ctl "$BED/token$slot/control.sock" "$@"
}

# pulltoken PID: the card in reader slot 0 leaves; that gateway (a child of this shell) must
# end, with exit code 0.
pulltoken() {
  local pid=$1 rc
  ctl 0 pull > /dev/null
  gone() { ! kill -0 "$pid" 2> /dev/null; }
  waitfor 30 gone || fail "the gateway still runs after its token left"
  set +e
  wait "$pid"
  rc=$?
  set -e
  [ "$rc" = 0 ] || fail "exit code $rc after the token left"
}

# A shortcut whose address line is followed by more lines, as real ones are.
STARTURL="http://localhost:28016/lumekolocal/e2e0sid0/"
makedrive() {
  mkdir -p "$BED/drive"
  printf '[InternetShortcut]\r\nURL=%s\r\nIconIndex=0\r\nHotKey=0\r\n' "$STARTURL" > "$BED/drive/rerevuz.url"
}

# Another program (not a gateway) listens on the gateway's port; $holder is its pid.
holdport() {
  /usr/bin/python3 -c '
import socket, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 28016))
s.listen(1)
time.sleep(600)
' &
  holder=$!
  waitfor 5 portopen || fail "the port holder did not listen"
}
