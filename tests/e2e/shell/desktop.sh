#!/usr/bin/env bash
# The real tokengate on an X display as the desktops offer it, as a table of cases: no tray
# at all (stock GNOME), an XEmbed tray (trayer), a StatusNotifier host on the session bus
# (Plasma, AppIndicator), and a StatusNotifier host that comes after the gateway (autostart
# before the panel). Screenshots go to $BUILD/shellscreens-e2e for a person to look at.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool trayer import dbus-daemon; do
  command -v $tool > /dev/null || fail "$tool is needed"
done
SHOTS="$BUILD/shellscreens-e2e"
mkdir -p "$SHOTS"
# The distribution's python3, which has the python3-dbus and python3-gi packages.
SNI="$here/statusnotifier.py"

tokenup > /dev/null
DRIVE="$STATE/drive"
[ -f "$DRIVE/rerevuz.url" ] || fail "the token's drive has no rerevuz.url"

startxvfb 42 800x600
unset QT_QPA_PLATFORM

# The main window, told from a tray icon window (same name and class) by its size.
visiblewindow() {
  local w
  for w in $(xdotool search --onlyvisible --name '^tokengate$' 2> /dev/null); do
    [ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')" -gt 100 ] && { echo "$w"; return; }
  done
}
haswindow() { [ -n "$(visiblewindow)" ]; }
nowindow() { [ -z "$(visiblewindow)" ]; }
# Keys as a user types them, into the window given the focus (there is no window manager).
focuskey() { # window keys...
  local w=$1
  shift
  xdotool windowfocus --sync "$w" > /dev/null 2>&1 || true
  xdotool key "$@"
}
pagesopened() { grep -cxF "$START" "$BED/browser.log" || true; }
alive() { kill -0 "$GATEWAYPID" 2> /dev/null; }
ended() { ! alive; }

startgateway() {
  (cd "$DRIVE" && exec "$GATEWAY" /silent) >> "$BED/gateway.log" 2>&1 &
  GATEWAYPID=$!
  waitfor 15 portopen || fail "$1: the gateway never listened"
}

stopgateway() {
  if alive; then
    kill -TERM "$GATEWAYPID"
    waitfor 10 ended || fail "$1: the gateway did not end on SIGTERM"
  fi
  wait "$GATEWAYPID" 2> /dev/null || true
}

# Opens the start page with a command and checks that exactly one more page was opened.
expectpage() { # case what command...
  local name=$1 what=$2 before
  shift 2
  before=$(pagesopened)
  "$@"
  opened() { [ "$(pagesopened)" -gt "$before" ]; }
  waitfor 10 opened || fail "$name: $what opened no page"
  sleep 0.3
  [ "$(pagesopened)" -eq $((before + 1)) ] || fail "$name: $what opened $(($(pagesopened) - before)) pages"
}

# --- (a) no tray: the control window stays and its buttons work.
case_notray() {
  startgateway "no tray"
  waitfor 10 haswindow || fail "no tray: no control window"
  sleep 1.5 # past the half second after which a tray program hides its window
  haswindow || fail "no tray: the control window went away"
  local w
  w=$(visiblewindow)
  import -window root "$SHOTS/notray.png"
  # The focus starts on "Открыть"; Tab walks "Настройки прокси", "О программе…", "Выход".
  expectpage "no tray" "the \"Открыть\" button" focuskey "$w" space
  focuskey "$w" Escape
  sleep 0.5
  alive || fail "no tray: Escape ended the program"
  portopen || fail "no tray: the gateway stopped serving after Escape"
  focuskey "$w" Tab Tab Tab space
  waitfor 10 ended || fail "no tray: \"Выход\" did not end the program"
  wait "$GATEWAYPID" || fail "no tray: \"Выход\" ended with $?"
  portclosed || fail "no tray: the port stayed open after \"Выход\""
}

# --- (b) an XEmbed tray: the window hides, a double click on the icon opens the page, a
# single click does not, the menu's "Выход" ends the program.
case_xembed() {
  trayer --edge top --align left --widthtype pixel --width 120 --height 32 --SetDockType false \
    > "$BED/trayer.log" 2>&1 &
  local trayerpid=$!
  traypresent() { xdotool search --class trayer > /dev/null 2>&1; }
  waitfor 10 traypresent || fail "xembed: trayer did not start"
  sleep 0.5
  startgateway "xembed"
  sleep 1.5
  nowindow || fail "xembed: the window is still shown with a tray"
  local icon=""
  # The main window is hidden by now, so the program's one visible window is its icon.
  findicon() { icon=$(xdotool search --onlyvisible --class tokengate 2> /dev/null | head -1); [ -n "$icon" ]; }
  waitfor 10 findicon || fail "xembed: no icon in the tray"
  import -window root "$SHOTS/xembed.png"
  local before
  before=$(pagesopened)
  xdotool mousemove --window "$icon" 8 8 click 1
  sleep 1
  [ "$(pagesopened)" -eq "$before" ] || fail "xembed: a single click opened the page"
  expectpage "xembed" "a double click" xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 60 1
  xdotool mousemove --window "$icon" 8 8 click 3
  sleep 0.7
  import -window root "$SHOTS/xembed-menu.png"
  xdotool key Up Return # the last of the three commands: "Выход"
  waitfor 10 ended || fail "xembed: the tray menu's last entry did not end the program"
  wait "$GATEWAYPID" || true
  kill "$trayerpid" 2> /dev/null || true
  wait "$trayerpid" 2> /dev/null || true
}

sessionbus() {
  DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --nopidfile --print-address=1 | head -1)
  export DBUS_SESSION_BUS_ADDRESS
}

watcherup() {
  : > "$BED/sni.log"
  "$SNI" watch "$BED/sni.log" > "$BED/sniwatcher.log" 2>&1 &
  WATCHERPID=$!
  watching() { grep -q '^watching$' "$BED/sni.log"; }
  waitfor 10 watching || fail "the StatusNotifier watcher did not start: $(cat "$BED/sniwatcher.log")"
}

registered() { grep -q '^registered ' "$BED/sni.log"; }

# --- (c) a StatusNotifier host: the item registers, one activation opens the page, its
# menu holds exactly the three commands, and "Выход" there ends the program.
case_statusnotifier() {
  watcherup
  startgateway "statusnotifier"
  waitfor 10 registered || fail "statusnotifier: the item did not register"
  local item
  item=$(sed -n 's/^registered //p' "$BED/sni.log" | tail -1)
  sleep 1
  nowindow || fail "statusnotifier: the window is still shown with a tray"
  import -window root "$SHOTS/statusnotifier.png"
  "$SNI" icon "$item" "$BED/sni-icon.ppm" && convert "$BED/sni-icon.ppm" "$SHOTS/statusnotifier-icon.png"
  expectpage "statusnotifier" "Activate" "$SNI" activate "$item"
  local entries
  entries=$("$SNI" menu "$item" | tr '\n' '|')
  [ "$entries" = "Открыть|Настройки прокси|Выход|" ] || fail "statusnotifier: menu entries '$entries'"
  "$SNI" click "$item" "Выход"
  waitfor 10 ended || fail "statusnotifier: the menu's \"Выход\" did not end the program"
  wait "$GATEWAYPID" || true
  kill "$WATCHERPID"
  wait "$WATCHERPID" 2> /dev/null || true
}

# --- (d) the host comes after the gateway: the control window first, then the icon.
case_latertray() {
  : > "$BED/sni.log"
  startgateway "later tray"
  waitfor 10 haswindow || fail "later tray: no control window before the tray"
  watcherup
  waitfor 15 registered || fail "later tray: the item did not register once the host came"
  waitfor 5 nowindow || fail "later tray: the control window stayed with a tray"
  local item
  item=$(sed -n 's/^registered //p' "$BED/sni.log" | tail -1)
  expectpage "later tray" "Activate" "$SNI" activate "$item"
  stopgateway "later tray"
  kill "$WATCHERPID"
  wait "$WATCHERPID" 2> /dev/null || true
}

# --- (e) a panel restart: the tray goes while the gateway runs (the control window comes
# back) and returns (the icon comes back, the window goes), for both kinds of tray.
starttrayer() {
  trayer --edge top --align left --widthtype pixel --width 120 --height 32 --SetDockType false \
    >> "$BED/trayer.log" 2>&1 &
  TRAYERPID=$!
  traypresent() { xdotool search --class trayer > /dev/null 2>&1; }
  waitfor 10 traypresent || fail "trayer did not start"
  sleep 0.5
}
stoptrayer() {
  kill "$TRAYERPID" 2> /dev/null || true
  wait "$TRAYERPID" 2> /dev/null || true
}
case_xembedgoes() {
  starttrayer
  startgateway "xembed goes"
  waitfor 10 nowindow || fail "xembed goes: the window is still shown with a tray"
  stoptrayer
  waitfor 15 haswindow || fail "xembed goes: no control window after the tray went"
  import -window root "$SHOTS/xembed-gone.png"
  starttrayer
  waitfor 15 nowindow || fail "xembed goes: the control window stayed when the tray came back"
  iconback() { xdotool search --onlyvisible --class tokengate > /dev/null 2>&1; }
  waitfor 10 iconback || fail "xembed goes: no icon in the tray that came back"
  import -window root "$SHOTS/xembed-back.png"
  stopgateway "xembed goes"
  stoptrayer
}
case_statusnotifiergoes() {
  watcherup
  startgateway "statusnotifier goes"
  waitfor 10 registered || fail "statusnotifier goes: the item did not register"
  waitfor 5 nowindow || fail "statusnotifier goes: the window is still shown with a tray"
  kill "$WATCHERPID"
  wait "$WATCHERPID" 2> /dev/null || true
  waitfor 15 haswindow || fail "statusnotifier goes: no control window after the host went"
  watcherup
  waitfor 15 registered || fail "statusnotifier goes: the item did not register with the host that came back"
  waitfor 5 nowindow || fail "statusnotifier goes: the control window stayed with the host back"
  alive || fail "statusnotifier goes: the gateway ended"
  stopgateway "statusnotifier goes"
  kill "$WATCHERPID"
  wait "$WATCHERPID" 2> /dev/null || true
}

case_notray
echo "ok: no tray: the control window stays, \"Открыть\" opens the page, Escape keeps it, \"Выход\" ends"
case_xembed
echo "ok: XEmbed tray: hidden window, double click opens, single click does not, menu \"Выход\" ends"
case_xembedgoes
echo "ok: an XEmbed tray that goes brings the control window back, and the icon returns with it"
sessionbus
case_statusnotifier
echo "ok: StatusNotifier: item registered, Activate opens, three menu entries, \"Выход\" ends"
case_latertray
echo "ok: a StatusNotifier host that comes later takes over from the control window"
case_statusnotifiergoes
echo "ok: a StatusNotifier host that goes brings the control window back, and the item returns with it"
echo "desktop ok"
