#!/usr/bin/env bash
# Runs the dialogs' test program inside scripts/wine-gui (its own Xvfb, Wine prefix and
# virtual desktop):
#
#   rundialogs.sh SCREENS_DIR program.exe [arguments...]
#
# The program finds SCREENS_DIR (a Windows path) in CERTINSTALLER_SCREENSHOTS; the BMP
# pictures it leaves there become PNG.
set -euo pipefail
screens=$1
shift
mkdir -p "$screens"
screens=$(cd "$screens" && pwd)

export CERTINSTALLER_SCREENSHOTS="Z:${screens//\//\\}"

status=0
wine "$@" || status=$?
for bmp in "$screens"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
