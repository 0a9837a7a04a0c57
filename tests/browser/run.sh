#!/usr/bin/env bash
# Runs system.js inside scripts/bed: a freshly provisioned softtoken, the demo gate and
# auxiliary server, and the gateway in front of them; headless Chromium then works through
# the pages as a user would. The gateway is the real tokengate when the build has it
# (started from the token's drive folder, so the start page it hands the browser is the one
# tested), otherwise tokengate-headless. Then the installer puts a second business system
# on the token and the browser uses it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/bedlib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

[ -d "$here/node_modules/playwright-core" ] || fail "tests/browser/node_modules is missing: run scripts/setup"
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing: run scripts/setup"

PIN=246810
tokenup
startservers --no-proxy
anygatewayup
echo "gateway: $GATEWAY"
if [ "${GATEWAY##*/}" = tokengate ]; then
  # The page tokengate opened in the user's browser ($BROWSER is the bed's recording stub).
  for _ in $(seq 100); do [ -s "$BED/browser.log" ] && break; sleep 0.05; done
  opened=$(head -n 1 "$BED/browser.log")
  [ "$opened" = "$START" ] || fail "tokengate opened [$opened], the token's start page is [$START]"
fi

status=0
(cd "$here" && node system.js "$START" "$PIN" ${BROWSER_SHOTS:+"$BROWSER_SHOTS"}) || status=$?

# The installer's dialogs (driven in-process by the installer's own test program, as a
# user answers them) put a second business system on the token from a bundle folder;
# the browser then finds and uses it.
dialogs="$BUILD/tests/e2e/installer/installerdialogs"
if [ $status -eq 0 ] && [ -x "$dialogs" ]; then
  mkdir -p "$BED/bundle"
  printf 'name=%s\ngatehost=aux.lumeko.test\ngateurl=https://aux.lumeko.test/\n' \
    "$(printf 'Вспомогательный сервер как шлюз' | iconv -f UTF-8 -t CP1251)" > "$BED/bundle/system2.txt"
  (cd "$BED/bundle" && CERTINSTALLER_MEDIA_ROOTS="$STATE/drive" QT_QPA_PLATFORM=offscreen \
    "$dialogs" "$PIN" 1 -setmc system2.txt) > "$BED/dialogs.out" 2>&1 || status=$?
  grep -q '^summary: Установка успешно выполнена!$' "$BED/dialogs.out" ||
    fail "the installation did not succeed: $(cat "$BED/dialogs.out")"
  (cd "$here" && BROWSER_PHASE=installed node system.js "$START" "$PIN") || status=$?
elif [ $status -eq 0 ]; then
  echo "installation phase skipped: $dialogs is not built (a build without Qt)"
fi
gatewaydown TERM
[ $status -eq 0 ] || fail "browser steps failed"
echo "browser system test ok"
