#!/usr/bin/env bash
# The Windows setup program under Wine, in a fresh prefix: a silent install for the current
# user puts the programs, the Start-menu entries and the "Apps & features" entry in place
# (and, asked for, the start at sign-in), the installed certinstaller.exe starts from there,
# and the silent uninstall leaves the prefix's files and registry as they were; the same
# for every user (/ALLUSERS, Wine's user being an administrator) under Program Files.
#
#   tests/wine/setupprogram.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/setupprogram.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver --kill >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check WHAT COMMAND...: one line per check, the run fails at the end if one did
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

setup=$("$top/packaging/windows/makesetup" "$build" "$work/tokengate-windows-x64.exe")
hastokengate=false
if [ -n "$(find "$build" \( -name CMakeFiles -o -name 'wineprefix*' \) -prune -o -type f -name tokengate.exe -print -quit)" ]; then
  hastokengate=true
fi

# A prefix of its own, copied from the one the Wine tests share (made here when none is).
"$top/scripts/wine-run" --prefix-cache "$build/wineprefix" cmd /c exit 0 >/dev/null
mkdir -p "$WINEPREFIX"
cp -a --reflink=auto "$build/wineprefix/." "$WINEPREFIX/"

# Everything a user could notice: the files outside Windows' own folder (temporary files
# apart) and every registry line that names the product.
state() {
  wineserver --wait 2>/dev/null || true
  (cd "$WINEPREFIX/drive_c" && find . \( -path ./windows -o -iname temp \) -prune -o -print | sort)
  grep -ih 'tokengate\|certinstaller\|corvalent' "$WINEPREFIX"/*.reg | grep -v '^#' | sort || true
}
query() {  # query KEY VALUE: the value's data as reg prints it, empty when there is none
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
winpath() { wine cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }

before=$(state)
localappdata=$(winpath '%LOCALAPPDATA%')
appdata=$(winpath '%APPDATA%')
programfiles=$(winpath '%ProgramW6432%')
programdata=$(winpath '%ProgramData%')
runkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

for round in default autostart allusers; do
  echo "--- install ($round)"
  options=(/S)
  if [ $round = allusers ]; then
    options+=(/ALLUSERS)
    instdir="$programfiles\\Corvalent\\tokengate"
    menu=$(winepath -u "$programdata\\Microsoft\\Windows\\Start Menu\\Programs\\tokengate" 2>/dev/null)
    uninstallkey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tokengate'
  else
    instdir="$localappdata\\Programs\\Corvalent\\tokengate"
    menu=$(winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\tokengate" 2>/dev/null)
    uninstallkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tokengate'
  fi
  [ $round = autostart ] && options+=(/AUTOSTART)
  unixinst=$(winepath -u "$instdir" 2>/dev/null)
  check "the setup program ends with 0" wine "$setup" "${options[@]}"
  wineserver --wait 2>/dev/null || true
  check "certinstaller.exe in $instdir" test -f "$unixinst/certinstaller.exe"
  check "the licence beside it" cmp -s "$unixinst/LICENSE.txt" "$top/LICENSE"
  check "the uninstaller beside it" test -f "$unixinst/uninstall.exe"
  check "Start menu: certinstaller" test -f "$menu/certinstaller.lnk"
  check "Start menu: the uninstaller" test -f "$menu/Удалить tokengate.lnk"
  check "Apps & features: the name" test "$(query "$uninstallkey" DisplayName)" = tokengate
  check "Apps & features: the version $version" test "$(query "$uninstallkey" DisplayVersion)" = "$version"
  check "Apps & features: the publisher" test "$(query "$uninstallkey" Publisher)" = Corvalent
  check "Apps & features: the quiet uninstall" test "$(query "$uninstallkey" QuietUninstallString)" = "\"$instdir\\uninstall.exe\" /S"
  answer=$(cd "$unixinst" && wine "$instdir\\certinstaller.exe" --version 2>/dev/null | tr -d '\r') || true
  check "the installed certinstaller.exe starts and answers --version" test "$answer" = "certinstaller $version"
  if $hastokengate; then
    check "tokengate.exe in $instdir" test -f "$unixinst/tokengate.exe"
    check "Start menu: tokengate" test -f "$menu/tokengate.lnk"
    # Its first line is the version; the second names the system's libraries.
    answer=$(cd "$unixinst" && wine "$instdir\\tokengate.exe" --version 2>/dev/null | tr -d '\r' | head -n 1) || true
    check "the installed tokengate.exe starts and answers --version" test "$answer" = "tokengate $version"
    if [ $round = autostart ]; then
      check "the start at sign-in, asked for" test "$(query "$runkey" tokengate)" = "\"$instdir\\tokengate.exe\" /silent"
    fi
  else
    echo "(no tokengate.exe in this build: its file, menu entry and start at sign-in are not checked)"
  fi
  if [ $round != autostart ]; then
    check "no start at sign-in unless asked for" test -z "$(query "$runkey" tokengate)"
  fi

  echo "--- uninstall ($round)"
  check "the uninstaller ends with 0" wine "$instdir\\uninstall.exe" /S
  # The uninstaller runs on from a copy of itself in the temporary folder; wait for it.
  for _ in $(seq 1 50); do
    [ -e "$unixinst" ] || break
    sleep 0.2
  done
  after=$(state)
  if [ "$after" = "$before" ]; then
    echo "ok: the prefix is as it was"
  else
    echo "FAILED: the prefix is not as it was:"
    diff <(echo "$before") <(echo "$after") || true
    failures=$((failures + 1))
  fi
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every check passed"
