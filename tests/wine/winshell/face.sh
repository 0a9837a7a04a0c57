#!/usr/bin/env bash
# The Windows face driven from outside: tokengatehost.exe runs tokengate's main window, tray
# and dialogs over a token that keeps its settings; windriver.exe opens the tray menu, reads
# and fills the proxy dialog, clicks, and reads the message boxes; the host's log says what
# reached the token and what the tooltip said. Runs under scripts/wine-gui with a virtual
# desktop.
#
#   face.sh tokengatehost.exe windriver.exe browserprobe.exe SCREENS
set -uo pipefail
HOST=$1
DRIVER=$2
PROBE=$3
SCREENS=$4
. "$(dirname "$0")/drive.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
BOX=tokengatehost # message boxes carry the program's name
# The virtual desktop's size (scripts/wine-gui --desktop).
DESKTOP_WIDTH=1024
DESKTOP_HEIGHT=768
PORTMESSAGE='Поле «порт»: введите целое число от 0 до 65535.'

usebrowserprobe "$PROBE" "$work/browser.log"

# --- The tooltip as the token's proxy makes it, credentials never shown.
wine "$HOST" "$(winpath "$work/tip.log")" "10.1.2.3:8080;user:secret" &
host=$!
drive main 30000 >/dev/null || fail "the host's main window did not come"
drive command 32776 >/dev/null
waitexit $host 20 || fail "Выход did not end the host"
log=$(cat "$work/tip.log" 2>/dev/null)
expect_line "tooltip with a proxy" "$log" 'tip Corvalent TLS 1.1\n\nHTTPS прокси: 10.1.2.3:8080'
expect_no_line "no credentials in the tooltip" "$log" "secret"
expect_line "the tray took the icon" "$log" "tray added"

# --- The main run: the proxy 127.0.0.1:3128 without a login at the start.
wine "$HOST" "$(winpath "$work/face.log")" "127.0.0.1:3128" &
host=$!
drive main 30000 >/dev/null || fail "the host's main window did not come"
sleep 1.5
expect_equal "the main window hides itself" "$(drive main)" "hidden"

# The tray menu: the program's menu 130 holds the three commands in order; a right click on
# the icon opens it, Escape closes it.
expect_equal "menu 130" "$(drive resmenu "$(winpath "$HOST")" 130)" \
  $'32774\tОткрыть\n32775\tНастройки прокси\n32776\tВыход'
expect_equal "the About entry's text" "$(drive resstring "$(winpath "$HOST")" 101)" "&About tokengate..."
# The icon in the virtual desktop's tray, as the user meets it: the tooltip on hovering, the
# menu on a right click (the shell's callback reaching the main window). The icon is the
# tray's only one, at the task bar's right end.
ICON_X=$((DESKTOP_WIDTH - 12))
ICON_Y=$((DESKTOP_HEIGHT - 11))
xdotool mousemove $ICON_X $ICON_Y
sleep 1.5
shot win-tooltip $((DESKTOP_WIDTH - 320)) $((DESKTOP_HEIGHT - 120)) 304 104
xdotool click 3
drive menu 10000 || fail "a right click on the icon opened no menu"
# The pointer onto the menu's first item, so the tooltip goes and the item is lit.
xdotool mousemove $((ICON_X - 60)) $((ICON_Y - 55))
sleep 0.7
# The menu with the icon below it, in the task bar's corner.
read -r mx my mw mh <<<"$(drive rect -menu)"
shot win-traymenu "$mx" "$my" $((DESKTOP_WIDTH - mx - 16)) $((DESKTOP_HEIGHT - my - 16))
drive menukey escape >/dev/null
sleep 0.5
drive menu 0 && fail "Escape left the menu open"
# The same through the tray's callback message posted (where the icon's place is unknown).
drive tray rbuttonup || fail "tray callback not posted"
drive menu 10000 || fail "the posted right click opened no menu"
drive menukey escape >/dev/null
sleep 0.5

# "Открыть" by a double click on the icon, with no rerevuz.url anywhere: it says so instead
# of doing nothing.
xdotool mousemove $ICON_X $ICON_Y click --repeat 2 --delay 80 1
box=$(drive find "$BOX" 10000)
expect_line "Открыть without a start page says why" "$box" \
  $'65535\tStatic\tenabled\t-\tСтартовая страница не найдена: файла rerevuz.url нет ни в рабочей папке программы, ни в корне подключённых съёмных носителей.\\nПодключите токен или запустите tokengate из папки, где лежит rerevuz.url.'
drive click "$BOX" 1 >/dev/null
drive gone "$BOX" 5000 || fail "the box did not close"
# With the shortcut in the working directory the page goes to the registered browser.
printf '[InternetShortcut]\r\nURL=http://127.0.0.1:28016/start\r\nIconIndex=0\r\n' >rerevuz.url
xdotool mousemove $ICON_X $ICON_Y click --repeat 2 --delay 80 1
for _ in $(seq 50); do [ -s "$work/browser.log" ] && break; sleep 0.2; done
expect_equal "Открыть opens the page in the browser" "$(tr -d '\r' <"$work/browser.log" 2>/dev/null)" \
  "http://127.0.0.1:28016/start"
drive find "$BOX" 0 1 >/dev/null && fail "Открыть with a page said something"
rm -f rerevuz.url

# The proxy dialog, chosen in the tray menu with the keys, opens with what the token holds.
drive tray rbuttonup >/dev/null
drive menu 10000 || fail "no menu for the proxy dialog"
drive menukey down down return >/dev/null
dialog=$(drive find "Настройка" 10000)
expect_line "use proxy on" "$dialog" $'1018\tButton\tenabled\tchecked\tИспользовать HTTP прокси'
expect_line "host" "$dialog" $'1019\tEdit\tenabled\t-\t127.0.0.1'
expect_line "port" "$dialog" $'1020\tEdit\tenabled\t-\t3128'
expect_line "authenticate off" "$dialog" $'1022\tButton\tenabled\tunchecked\tАутентифицироваться на прокси'
expect_line "login disabled" "$dialog" $'1023\tEdit\tdisabled\t-\t'
expect_line "password disabled" "$dialog" $'1024\tEdit\tdisabled\t-\t'
for label in "Адрес:" "порт:" "Логин:" "пароль:"; do
  expect_line "label $label" "$dialog" $'-1\tStatic\tenabled\t-\t'"$label"
done
expect_line "OK" "$dialog" $'1\tButton\tenabled\tunchecked\tOK'
expect_line "Отмена" "$dialog" $'2\tButton\tenabled\tunchecked\tОтмена'

# A port that is no whole number from 0 to 65535 is refused with the Linux face's message;
# the dialog stays, the port field has the focus with its text selected.
for port in 65536 70000 abc 80a -1 "" "3 128"; do
  drive settext "Настройка" 1020 "$port" || fail "port not set"
  drive click "Настройка" 1 >/dev/null
  box=$(drive find "$BOX" 10000)
  expect_line "port '$port' refused" "$box" $'65535\tStatic\tenabled\t-\t'"$PORTMESSAGE"
  drive click "$BOX" 1 >/dev/null
  drive gone "$BOX" 5000 || fail "the port box did not close"
  drive find "Настройка" 2000 >/dev/null || fail "the dialog closed after port '$port'"
  expect_equal "port field focused and selected after '$port'" "$(drive focus "Настройка")" \
    "$(printf '1020\t0\t%d' "$(printf '%s' "$port" | wc -m)")"
done
# The other fields' checks, each with the Linux face's message; the port stays good.
drive settext "Настройка" 1020 3128
refuse() { # WHAT: the fields set as given (id text ...), then OK, then the message expected
  local what=$1 message=$2
  shift 2
  while [ $# -ge 2 ]; do
    drive settext "Настройка" "$1" "$2" || fail "$what: field $1 not set"
    shift 2
  done
  drive click "Настройка" 1 >/dev/null
  expect_line "$what refused" "$(drive find "$BOX" 10000)" $'65535\tStatic\tenabled\t-\t'"$message"
  drive click "$BOX" 1 >/dev/null
  drive gone "$BOX" 5000 || fail "the box after $what did not close"
}
refuse "an empty host" "Поле «Адрес»: укажите адрес прокси-сервера." 1019 ""
refuse "a host with a blank" "Поле «Адрес»: адрес не может содержать пробелы и символы «:» и «;»." 1019 "proxy host"
refuse "a host outside Windows-1251" \
  "Поле «Адрес»: символы, которых нет в кодировке Windows-1251, сохранить нельзя." 1019 "例え.jp"
refuse "a host of 64 characters" "Поле «Адрес»: не более 63 символов (сейчас 64)." 1019 "$(printf 'a%.0s' $(seq 64))"
drive settext "Настройка" 1019 "127.0.0.1"
drive click "Настройка" 1022 >/dev/null
refuse "a login with a colon" "Поле «Логин»: символ «:» в логине недопустим." 1023 "us:er"
drive settext "Настройка" 1023 ""
drive click "Настройка" 1022 >/dev/null
sleep 0.3

# With a login: the check box enables its fields; OK stores host, port, login, password.
drive settext "Настройка" 1019 "127.0.0.1"
drive click "Настройка" 1022 >/dev/null
sleep 0.3
dialog=$(drive find "Настройка")
expect_line "authenticate on" "$dialog" $'1022\tButton\tenabled\tchecked\tАутентифицироваться на прокси'
expect_line "login enabled" "$dialog" $'1023\tEdit\tenabled\t-\t'
drive settext "Настройка" 1023 "user"
drive settext "Настройка" 1024 "secret"
shot win-proxy $(drive rect "Настройка")
drive click "Настройка" 1 >/dev/null
drive gone "Настройка" 10000 || fail "OK did not close the dialog"

# Opened again it shows what the token kept.
drive command 32775 >/dev/null
dialog=$(drive find "Настройка" 10000)
expect_line "stored host" "$dialog" $'1019\tEdit\tenabled\t-\t127.0.0.1'
expect_line "stored port" "$dialog" $'1020\tEdit\tenabled\t-\t3128'
expect_line "stored authenticate" "$dialog" $'1022\tButton\tenabled\tchecked\tАутентифицироваться на прокси'
expect_line "stored login" "$dialog" $'1023\tEdit\tenabled\t-\tuser'
# The About box from the dialog's own button.
drive click "Настройка" 1025 >/dev/null
drive find "About Ostrel" 10000 >/dev/null || fail "О программе… opened no About box"
drive click "About Ostrel" 1 >/dev/null
drive gone "About Ostrel" 5000 || fail "the About box did not close"
# Cancel stores nothing.
drive click "Настройка" 2 >/dev/null
drive gone "Настройка" 10000 || fail "Cancel did not close the dialog"

# Use proxy off: the host and port fields go grey, OK removes the proxy.
drive command 32775 >/dev/null
drive find "Настройка" 10000 >/dev/null
drive click "Настройка" 1018 >/dev/null
sleep 0.3
dialog=$(drive find "Настройка")
expect_line "host disabled" "$dialog" $'1019\tEdit\tdisabled\t-\t127.0.0.1'
expect_line "port disabled" "$dialog" $'1020\tEdit\tdisabled\t-\t3128'
drive click "Настройка" 1 >/dev/null
drive gone "Настройка" 10000 || fail "OK did not close the dialog"

# The About box from the system menu.
drive syscommand 16 >/dev/null
about=$(drive find "About Ostrel" 10000)
expect_line "About text" "$about" $'1026\tStatic\tenabled\t-\tCorvalent Ostrel 1.1'
expect_line "About OK" "$about" $'1\tButton\tenabled\tunchecked\tOK'
shot win-about $(drive rect "About Ostrel")
drive click "About Ostrel" 1 >/dev/null
drive gone "About Ostrel" 5000 || fail "the About box did not close"

# "Выход" ends the run; the log holds what reached the token, byte for byte.
drive command 32776 >/dev/null
waitexit $host 20 || fail "Выход did not end the host"
expect_status "the host's exit" "${exitstatus:-99}" 0
log=$(cat "$work/face.log" 2>/dev/null)
text="127.0.0.1:3128;user:secret"
expect_line "the stored block with a login" "$log" \
  "set 00 $(printf '%02X' $((${#text} + 4))) 03 $(printf '%02X' ${#text}) $(hexof "$text")"
expect_line "the stored block without a proxy" "$log" "set 00 04 03 00"
expect_equal "two blocks stored (Cancel and refused ports stored none)" "$(grep -c '^set' <<<"$log")" 2
expect_line "tooltip without a proxy" "$log" 'tip Corvalent TLS 1.1\n\nHTTPS прокси: не используется'

finish
