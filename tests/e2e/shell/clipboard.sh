#!/usr/bin/env bash
# certinstaller's copied details after the program has ended, as a table: with a clipboard
# manager in the session (the text is handed over as the program ends and can be pasted
# afterwards) and on a bare X server (nobody keeps it: the text is gone with the program).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../installer/lib.sh"
PROGRAM="$BUILD/installer/app/qt/certinstaller"
for tool in Xvfb xdotool xclip; do command -v $tool > /dev/null || fail "$tool is needed"; done

tokenup
drivemedium
makebundle

startxvfb 43

# One installation run of the held CA certificate, its details copied, the program ended.
# COPIED is what the clipboard gives afterwards.
copyandend() {
  cd "$BUNDLE"
  "$PROGRAM" -setcert held.pem > "$BED/program.out" 2>&1 &
  local pid=$! main results details
  main=$(window "Установка сертификатов") || fail "certinstaller showed no window; it said: $(cat "$BED/program.out")"
  runinstall "$main"
  results=$(window "Результаты установки")
  xdotool key Return
  details=$(window "Результаты установки" "$results")
  xdotool mousemove --window "$details" 670 391 click 1 # "Копировать в буфер"
  sleep 0.3
  [ -n "$(xclip -o -selection clipboard 2> /dev/null)" ] || fail "nothing was copied"
  xdotool key Escape
  for _ in $(seq 200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
  kill -0 $pid 2> /dev/null && fail "certinstaller still runs"
  wait $pid || true
  COPIED=$(timeout 5 xclip -o -selection clipboard 2> /dev/null || true)
  cd - > /dev/null
}

: > "$BED/manager.log"
"$here/clipboardmanager.py" "$BED/manager.log" 2>> "$BED/manager.err" &
manager=$!
managing() { grep -q '^managing$' "$BED/manager.log"; }
for _ in $(seq 100); do managing && break; sleep 0.05; done
managing || fail "the clipboard manager did not start: $(cat "$BED/manager.err")"
copyandend
grep -q '^saved [1-9]' "$BED/manager.log" || fail "certinstaller handed nothing over: $(cat "$BED/manager.log")"
printf '%s' "$COPIED" | grep -q 'held.pem' || fail "after the end the clipboard holds '$COPIED'"
echo "ok: with a clipboard manager the copied details outlive certinstaller"
kill $manager
wait $manager 2> /dev/null || true

copyandend
[ -z "$COPIED" ] || fail "on a bare X server the clipboard still holds '$COPIED' (the README says it is gone)"
echo "ok: on a bare X server the copied details end with certinstaller"
echo "clipboard ok"
