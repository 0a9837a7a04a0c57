#!/usr/bin/env bash
# The real certinstaller program on an X display, operated with the keyboard and mouse as a
# user would: PIN typed, account "1" picked from the list, Enter for "Выполнить", Enter for
# "Подробнее>>", Escape for "ОК"; the program ends and the token holds the bundle's root
# and CA. No gateway runs at first: the installer starts it from the token's drive and its
# login attempts wait for it. A second program ("Выход" at once) never contacts the token.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
PROGRAM="$BUILD/installer/app/qt/certinstaller"
command -v Xvfb > /dev/null && command -v xdotool > /dev/null || fail "Xvfb and xdotool are needed"

tokenup
drivemedium
makebundle

startxvfb 42

cd "$BUNDLE"
"$PROGRAM" -setcert newroot.cms newca.pem held.pem -setmc bs1.txt > "$BED/program.out" 2>&1 &
pid=$!
main=$(window "Установка сертификатов") || fail "certinstaller showed no window (running: $(kill -0 $pid 2>&1 && echo yes)); it said: $(cat "$BED/program.out")"
runinstall "$main"
results=$(window "Результаты установки")
xdotool key Return
window "Результаты установки" "$results" > /dev/null
xdotool key Escape
for _ in $(seq 200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
kill -0 $pid 2> /dev/null && fail "certinstaller still runs after \"ОК\""
wait $pid || fail "certinstaller ended with $?: $(cat "$BED/program.out")"
startsended 1
holds root "$BUNDLE/newroot.der" || fail "the token does not hold the new root: $(cat "$BED/holdings.out")"
holds ca "$BUNDLE/newca.der" || fail "the token does not hold the new CA"

# "Выход" right away: the program ends without a single request reaching the token.
# The gateway the first program started may still be finishing its own exchanges (channel
# closes after new settings) on a loaded machine: count from a quiet token, one whose
# count holds still for a second.
before=$(commands)
for _ in $(seq 20); do
  sleep 1
  now=$(commands)
  [ "$now" = "$before" ] && break
  before=$now
done
"$PROGRAM" -setcert newca.pem > "$BED/exit.out" 2>&1 &
pid=$!
main=$(window "Установка сертификатов")
xdotool windowactivate --sync "$main" > /dev/null 2>&1 || true
xdotool key Escape
for _ in $(seq 200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
kill -0 $pid 2> /dev/null && fail "certinstaller still runs after Escape"
after=$(commands)
[ "$before" = "$after" ] || fail "leaving the dialog sent $((after - before)) commands to the token ($(tokenctl status))"
echo "installer program ok"
