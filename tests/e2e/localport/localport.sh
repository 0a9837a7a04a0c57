#!/usr/bin/env bash
# The local port belongs to the token's owner, with the real gateway and installer in the bed:
# - another user who listens on [::1]:28016 before the gateway starts makes the start end as
#   "port held", and --diagnose names the address; the gateway serves its own user on ::1,
#   closes another user's connection there, and serves its user's IPv6 socket that reaches
#   127.0.0.1 through an IPv4-mapped address (a Java client's default);
# - 40 connections that never send a byte (a page's preconnects) do not lock the owner out;
# - the installer sends nothing to another user's program that holds 127.0.0.1:28016;
# - without an IPv6 loopback the gateway serves on 127.0.0.1 alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../bedlib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
SOCKETS="$here/sockets.py"
STRANGER=65534
TOKENGATE="$BUILD/gateway/shell/tokengate"
DIALOGS="$BUILD/tests/e2e/installer/installerdialogs"
PROBE="$BUILD/tests/e2e/installer/installerprobe"

as() { # uid command...
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}
# The HTTP status a request got ("000": closed without an answer).
status() { # [curl options] url
  curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@" || true
}
# One of sockets.py's programs in the background as UID, once it says "ready"; HELPER is it.
helper() { # name uid mode arguments...
  local name=$1 uid=$2
  shift 2
  # setpriv execs python, so HELPER is the program itself.
  setpriv --reuid="$uid" --regid="$uid" --clear-groups -- /usr/bin/python3 "$SOCKETS" "$@" > "$BED/$name.out" 2>&1 &
  HELPER=$!
  for _ in $(seq 200); do
    grep -q '^ready' "$BED/$name.out" && return 0
    kill -0 $HELPER 2> /dev/null || break
    sleep 0.05
  done
  fail "$name is not ready: $(cat "$BED/$name.out")"
}
stophelper() { kill "$@" 2> /dev/null || true; wait "$@" 2> /dev/null || true; }
# A log another uid may write.
sharedlog() { : > "$1"; chmod 666 "$1"; }

tokenup
path=${START#http://localhost:28016}

# --- another user on [::1] first: the port is held
sharedlog "$BED/squatter6.log"
helper squatter6 $STRANGER listen ::1 28016 "$BED/squatter6.log"
squatter=$HELPER
if [ -x "$TOKENGATE" ]; then
  set +e
  (cd "$STATE/drive" && exec "$TOKENGATE" /silent) > "$BED/held.out" 2> "$BED/held.err"
  rc=$?
  set -e
  [ $rc = 2 ] || fail "[::1] held: tokengate ended with $rc, not 2: $(cat "$BED/held.err")"
  grep -qF "Порт [::1]:28016 занят программой python3" "$BED/held.err" ||
    fail "[::1] held: the message does not name the address and holder: $(cat "$BED/held.err")"
  "$TOKENGATE" --diagnose > "$BED/diagnose.out" 2>&1 || true
  grep -qF "порт [::1]:28016: занят программой python3" "$BED/diagnose.out" ||
    fail "--diagnose does not show [::1] held: $(cat "$BED/diagnose.out")"
  grep -qF "порт 127.0.0.1:28016: свободен" "$BED/diagnose.out" || fail "--diagnose: $(cat "$BED/diagnose.out")"
else
  set +e
  "$HEADLESS" > "$BED/held.out" 2> "$BED/held.err"
  rc=$?
  set -e
  [ $rc = 1 ] || fail "[::1] held: tokengate-headless ended with $rc, not 1: $(cat "$BED/held.err")"
fi
portclosed || fail "a gateway listens on 127.0.0.1 while another user holds [::1]"
stophelper $squatter
echo "ok - another user's listener on [::1]:28016 is \"port held\""

# --- the gateway on both addresses, for its user only
anygatewayup
[ "$(status -6 "$START")" = 200 ] || fail "the owner is not served on [::1]"
[ "$(status -4 "$START")" = 200 ] || fail "the owner is not served on 127.0.0.1"
# Under Wine the bed's build serves every Linux client (winbed_owner has the real check).
if [ -z "${BED_HEADLESS:-}" ]; then
  got=$(as $STRANGER curl -6 -s -o /dev/null -w '%{http_code}' --max-time 10 "$START" || true)
  [ "$got" = 000 ] || fail "uid $STRANGER got an answer ($got) over [::1]"
fi
got=$(/usr/bin/python3 "$SOCKETS" mapped 28016 "$path")
case "$got" in
  "HTTP/1.1 200 "*) ;;
  *) fail "an IPv6 socket of the owner reaching 127.0.0.1 got: $got" ;;
esac
echo "ok - served on [::1] and through an IPv4-mapped socket for the owner${BED_HEADLESS:+ (uid $STRANGER: winbed_owner)}${BED_HEADLESS:-, not for uid $STRANGER}"

# --- 40 silent connections of the owner's browser (preconnects)
helper silent 0 silent 40 127.0.0.1 28016
silent=$HELPER
for i in 1 2 3; do
  [ "$(status -4 "$START")" = 200 ] || fail "request $i of the owner failed while 40 idle connections are held"
done
kill -0 $silent || fail "the holder of the idle connections ended"
stophelper $silent
echo "ok - the owner is served while 40 idle connections are held"
gatewaydown TERM
for _ in $(seq 100); do portclosed && break; sleep 0.05; done

# --- the installer and another user's program on 127.0.0.1:28016
sharedlog "$BED/squatter.log"
helper squatter $STRANGER listen 127.0.0.1 28016 "$BED/squatter.log"
squatter=$HELPER
# The installer starts a gateway from the token's drive; that one finds the port held.
export CERTINSTALLER_MEDIA_ROOTS="$STATE/drive"
printf '#!/bin/sh\nexec "%s"\n' "$HEADLESS" > "$STATE/drive/ostrel"
chmod +x "$STATE/drive/ostrel"
mkdir -p "$BED/bundle"
printf 'name=Bundle system\ngatehost=gate.lumeko.test\n' > "$BED/bundle/bs1.txt"
if [ -x "$DIALOGS" ]; then
  (cd "$BED/bundle" && QT_QPA_PLATFORM=offscreen "$DIALOGS" "$PIN" 1 -setmc bs1.txt) > "$BED/installer.out" 2>&1 || true
else
  "$PROBE" holdings "$PIN" 1 > "$BED/installer.out" 2>&1 || true
fi
grep -qF "::LumekoTlsTransport Failed check server: the gateway's port is held by another user's program." \
  "$BED/installer.out" || fail "the installer did not report the foreign server: $(cat "$BED/installer.out")"
for _ in $(seq 100); do [ -s "$BED/squatter.log" ] && break; sleep 0.05; done
[ -s "$BED/squatter.log" ] || fail "the installer never connected to the squatter"
grep -qv '^connection 0$' "$BED/squatter.log" && fail "the squatter received bytes: $(cat "$BED/squatter.log")"
stophelper $squatter
echo "ok - the installer sends nothing to another user's program on the port and says why"

# --- no IPv6 loopback: 127.0.0.1 alone
sysctl -qw net.ipv6.conf.lo.disable_ipv6=1
ip -6 addr show dev lo | grep -q '::1' && fail "::1 is still there"
GATEWAY="$HEADLESS"
gatewayup
[ "$(status -4 "$START")" = 200 ] || fail "without IPv6 the owner is not served on 127.0.0.1"
if [ -x "$TOKENGATE" ]; then
  "$TOKENGATE" --diagnose > "$BED/diagnose6.out" 2>&1 || true
  grep -qF "порт [::1]:28016: адреса нет" "$BED/diagnose6.out" ||
    fail "--diagnose without IPv6: $(cat "$BED/diagnose6.out")"
fi
gatewaydown TERM
sysctl -qw net.ipv6.conf.lo.disable_ipv6=0
echo "ok - without an IPv6 loopback the gateway serves on 127.0.0.1"
echo "localport ok"
