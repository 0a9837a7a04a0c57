#!/usr/bin/env bash
# The real tokengate on a Wayland compositor (weston, headless), where a window cannot start
# minimised: without a tray the control window is a toplevel of its own; with a
# StatusNotifier host the icon registers, one activation opens the page, and no window is
# ever made, so nothing flashes empty on the screen. The client's side of the protocol
# (WAYLAND_DEBUG) shows what the compositor was asked to put on screen.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in weston dbus-daemon; do command -v $tool > /dev/null || fail "$tool is needed"; done
tokenup > /dev/null

weston --backend=headless-backend.so --socket=wayland-1 --idle-time=0 > "$BED/weston.log" 2>&1 &
present() { [ -S "$XDG_RUNTIME_DIR/wayland-1" ]; }
waitfor 10 present || fail "weston did not start: $(tail -5 "$BED/weston.log")"
export WAYLAND_DISPLAY=wayland-1

# start LOG: the gateway with the protocol traced into LOG; returns once it listens.
start() {
  (cd "$STATE/drive" && WAYLAND_DEBUG=client exec "$GATEWAY" /silent) > "$1" 2>&1 &
  GW=$!
  waitfor 15 portopen || fail "the gateway never listened: $(tail -5 "$1")"
  sleep 1.5 # past the half second after which a tray program would hide a shown window
}
stop() {
  kill -TERM $GW
  wait $GW || fail "the gateway ended with $?"
}

start "$BED/notray.log"
grep -q 'wl_registry@[0-9]*\.bind' "$BED/notray.log" || fail "the gateway did not talk Wayland: $(head -3 "$BED/notray.log")"
grep -q 'xdg_toplevel@[0-9]*\.set_title("tokengate")' "$BED/notray.log" ||
  fail "no tray: no control window was made"
stop
echo "ok: Wayland without a tray: the control window is a toplevel"

DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --nopidfile --print-address=1 | head -1)
export DBUS_SESSION_BUS_ADDRESS
: > "$BED/sni.log"
"$here/statusnotifier.py" watch "$BED/sni.log" 2> "$BED/sniwatcher.log" &
watching() { grep -q '^watching$' "$BED/sni.log"; }
waitfor 10 watching || fail "the StatusNotifier watcher did not start"
start "$BED/tray.log"
registered() { grep -q '^registered ' "$BED/sni.log"; }
waitfor 10 registered || fail "with a StatusNotifier host the item did not register"
item=$(sed -n 's/^registered //p' "$BED/sni.log" | tail -1)
before=$(browserlines)
"$here/statusnotifier.py" activate "$item"
waitfor 10 atleastlines $((before + 1)) || fail "Activate opened no page"
! grep -q 'xdg_toplevel\|xdg_surface' "$BED/tray.log" || fail "with a tray a window was made: $(grep -m3 'xdg_toplevel\|xdg_surface' "$BED/tray.log")"
stop
echo "ok: Wayland with a StatusNotifier host: no window at all, the item opens the page"
echo "wayland ok"
