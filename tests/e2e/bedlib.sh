# Steps shared by the end-to-end tests and the benchmarks that run inside scripts/bed: a
# provisioned softtoken in slot 0, the bed's servers, a gateway in front of them, and the
# login on the token's start page. Every helper fails the run (exit 1) with a message and
# the tails of the logs that explain it.
#
# Set after sourcing where a caller differs:
#   PIN         the PIN tokenup provisions and the logins use (123456)
#   GATEWAY     the gateway program gatewayup starts (tokengate-headless; in a bed started
#               with --wine the Windows tokengate-headless.exe under Wine, see scripts/bedwine)
#   FAIL_LOGS   the logs whose tails fail shows (gateway, nginx and softtoken logs)
#   FAIL_PREFIX, FAIL_TAIL   fail's first word ("FAIL") and lines per log (20)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HEADLESS=${BED_HEADLESS:-"$BUILD/gateway/headless/tokengate-headless"}
GATEWAY="$HEADLESS"
LOCAL=http://localhost:28016
PIN=123456
FAIL_LOGS=("$BED/gateway.log" "$BED/servers/nginx-error.log" "$BED/token0/softtoken.log")
FAIL_PREFIX=FAIL
FAIL_TAIL=20

fail() {
  echo "$FAIL_PREFIX: $*" >&2
  local f
  for f in ${FAIL_LOGS[@]+"${FAIL_LOGS[@]}"}; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n "$FAIL_TAIL" "$f" >&2; }
  done
  exit 1
}

portopen() { (exec 3<>"/dev/tcp/127.0.0.1/${1:-28016}") 2>/dev/null; }
portclosed() { ! portopen "$@"; }

# Until something listens on 127.0.0.1:PORT (10 s at most). With a PID the wait fails as
# soon as that program has ended, rather than waiting out its time.
waitport() { # port [pid name]
  local port=$1 pid=${2:-} name=${3:-program}
  for _ in $(seq 200); do
    portopen "$port" && return 0
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "$name ended"
    sleep 0.05
  done
  if [ -n "$pid" ]; then fail "$name does not listen"; fi
  fail "nothing listens on 127.0.0.1:$port"
}

# A token in slot 0, freshly provisioned with $PIN, its proxy text set when given; START is
# its start page, and the bed's servers take their PKI from it.
tokenup() { # [proxy text]
  STATE="$BED/token0"
  mkdir -p "$STATE"
  "$SOFTTOKEN" provision "$STATE" --pin "$PIN" > "$STATE/provision.txt" || fail "provisioning"
  if [ -n "${1:-}" ]; then
    sed -i "s|^proxy=.*|proxy=$1|" "$STATE/token.conf"
    grep -q "^proxy=$1\$" "$STATE/token.conf" || fail "proxy text not stored in token.conf"
  fi
  "$SOFTTOKEN_UP" --state "$STATE" > /dev/null || fail "softtoken did not start"
  START=$(sed -n 's/^start page: //p' "$STATE/provision.txt")
  [ -n "$START" ] || fail "no start page in provision.txt"
  export BED_PKI="$STATE/pki"
}

tokenctl() { "$SOFTTOKEN" ctl "$STATE/control.sock" "$@"; }

# The number of commands the card has answered.
commands() { tokenctl status | sed -n 's/.* commands=\([0-9]*\).*/\1/p'; }

# The bed's servers (nginx as the gate and the auxiliary server, tinyproxy), their
# addresses and credentials read into this shell.
startservers() { # [bedservers start options]
  "$top/scripts/bedservers" start "$@" > "$BED/servers.env" || fail "bedservers start $*"
  source "$BED/servers.env"
}

# $GATEWAY started in the background (in DIR when given: tokengate reads the token's
# shortcut from its working directory), its output added to gateway.log; returns once it
# listens on 28016. GATEWAYPID is the program itself.
gatewayup() { # [dir [arguments]]
  if [ $# -gt 0 ]; then
    local dir=$1
    shift
    (cd "$dir" && exec "$GATEWAY" "$@") >> "$BED/gateway.log" 2>&1 &
  else
    "$GATEWAY" >> "$BED/gateway.log" 2>&1 &
  fi
  GATEWAYPID=$!
  waitport 28016 "$GATEWAYPID" "${GATEWAY##*/}"
}

# The real tokengate, started from the token's drive, when the build has it (a build without
# Qt has not); otherwise tokengate-headless. A Windows bed takes the headless one here; the
# tray program's legs there start it through windriver.exe (tests/e2e/shell/wintraygate.sh).
anygatewayup() { # [tokengate arguments]
  GATEWAY="$BUILD/gateway/shell/tokengate"
  if [ -x "$GATEWAY" ] && [ -z "${BED_HEADLESS:-}" ]; then
    gatewayup "$STATE/drive" "$@"
  else
    GATEWAY="$HEADLESS"
    gatewayup
  fi
}

gatewaydown() { # [signal]
  kill -"${1:-INT}" "$GATEWAYPID" 2>/dev/null || true
  wait "$GATEWAYPID" 2>/dev/null || true
}

# The login form of the start page, which lets the token run its TLS commands. LOGINPAGE is
# the page it answers with.
weblogin() {
  LOGINPAGE=$(curl -sS --max-time 30 --data "id=WEBLOGIN&user=1&pin=$PIN" "$START" | tr -d '\0') || fail "login request"
}

# The login, then choosing the business system (again), as the user does: the choice is
# what hands the gateway the auxiliary server's settings.
login() {
  weblogin
  [ "$(tokenctl loggedin | sed "s/^ok //")" = 1 ] || fail "the token is not logged in after the start page"
  local action
  action=$(printf '%s' "$LOGINPAGE" | grep -ao 'action="/lumekolocal/[0-9a-f]*/"' | head -n 1 | cut -d'"' -f2)
  [ -n "$action" ] || fail "no business-system form after login"
  curl -sS --max-time 30 --data "id=CHOOSE_BS&bs=1" "$LOCAL$action" > /dev/null || fail "choosing the business system"
}

# An X server that answers. Its start can take seconds on a loaded machine, and the socket
# file alone does not say it is up, so a client's request is the test. -noreset: an X
# server resets itself when its last client leaves (the probe, or a program a test has
# ended), and a program started during that reset finds no display.
startxvfb() { # N [WIDTHxHEIGHT]
  Xvfb ":$1" -screen 0 "${2:-1024x768}x24" -nolisten tcp -noreset > "$BED/xvfb.log" 2>&1 &
  local xpid=$!
  export DISPLAY=":$1"
  for _ in $(seq 600); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && return 0
    kill -0 $xpid 2> /dev/null || break
    sleep 0.05
  done
  fail "the X server :$1 did not come up: $(tail -3 "$BED/xvfb.log" | tr "\n" "|")"
}
