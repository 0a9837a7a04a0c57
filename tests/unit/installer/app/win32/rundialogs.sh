#!/usr/bin/env bash
# Runs the dialogs' test program inside scripts/wine-gui (its own Xvfb and Wine prefix):
#
#   rundialogs.sh SCREENS_DIR program.exe [arguments...]
#
# Every window goes into one Wine desktop of 1024x768, set in the prefix's registry before
# Wine starts: Xvfb has no window manager, and only that desktop draws captions and frames.
# The program finds SCREENS_DIR (a Windows path) in CERTINSTALLER_SCREENSHOTS; the BMP
# pictures it leaves there become PNG.
set -euo pipefail
screens=$1
shift
mkdir -p "$screens"
screens=$(cd "$screens" && pwd)

printf '\n[Software\\\\Wine\\\\Explorer]\n"Desktop"="Default"\n\n[Software\\\\Wine\\\\Explorer\\\\Desktops]\n"Default"="1024x768"\n' \
  >>"$WINEPREFIX/user.reg"
export CERTINSTALLER_SCREENSHOTS="Z:${screens//\//\\}"

status=0
wine "$@" || status=$?
for bmp in "$screens"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
