# Helpers of the GUI tests under Wine (sourced): windriver.exe runs, checks that count their
# failures, screenshots. The caller sets DRIVER (windriver.exe) and runs under
# scripts/wine-gui, which gives DISPLAY and WINEPREFIX.

failures=0

# One windriver command; its output (UTF-8) on standard output.
drive() {
  wine "$DRIVER" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

pass() {
  echo "ok: $*"
}

# expect_line WHAT OUTPUT LINE: the output holds the line exactly.
expect_line() {
  if grep -qxF -- "$3" <<<"$2"; then pass "$1"; else fail "$1: no line '$3' in:"$'\n'"$2"; fi
}

# expect_no_line WHAT OUTPUT TEXT: no line holds the text.
expect_no_line() {
  if grep -qF -- "$3" <<<"$2"; then fail "$1: '$3' should not be in:"$'\n'"$2"; else pass "$1"; fi
}

expect_equal() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', want '$3'"; fi
}

# expect_status WHAT STATUS WANTED
expect_status() {
  if [ "$2" -eq "$3" ]; then pass "$1"; else fail "$1: status $2, want $3"; fi
}

# shot NAME [X Y WIDTH HEIGHT]: the screen as SCREENS/NAME.png, for a person to look at;
# with a rectangle (windriver rect) only that part and a margin of 16 pixels round it.
shot() {
  mkdir -p "$SCREENS"
  local crop=()
  if [ $# -eq 5 ]; then
    local m=16 x y
    x=$(($2 > m ? $2 - m : 0))
    y=$(($3 > m ? $3 - m : 0))
    crop=(-crop "$(($4 + 2 * m))x$(($5 + 2 * m))+$x+$y" +repage)
  fi
  import -window root "${crop[@]}" "$SCREENS/$1.png" 2>/dev/null || fail "screenshot $1"
}

# A Linux path as the Windows programs name it (Wine's Z: is /).
winpath() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# waitexit PID SECONDS: the process ended within SECONDS; its status in $exitstatus.
waitexit() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      exitstatus=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The bytes of a text as upper-case hex pairs, blank-separated.
hexof() {
  printf '%s' "$1" | od -An -tx1 -v | tr 'a-f' 'A-F' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# usebrowserprobe PROBE LOG: PROBE becomes the program for http addresses, logging to LOG.
usebrowserprobe() {
  export BROWSERPROBE_LOG
  BROWSERPROBE_LOG=$(winpath "$2")
  wine reg add 'HKCR\http\shell\open\command' /ve /d "\"$(winpath "$1")\" \"%1\"" /f >/dev/null 2>&1 ||
    fail "the browser probe could not be registered"
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
