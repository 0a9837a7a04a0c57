#!/usr/bin/env bash
# Nobody but the token's owner drives the token, with the real gateway in the bed:
# - other local users: a client running as another uid is closed out, root and the
#   gateway's own uid (a gateway run as a plain user) are served;
# - cross-site requests on every route (local, gate, auxiliary) get the gateway's 403 and
#   none reaches the gate, while the same requests from the user's own pages do; the token's
#   pages are served on their own origin (127.0.0.1:28016) and refuse to be framed;
# - secrets: the PIN and the proxy password appear in no log, no command line and no
#   environment, the browser the gateway starts inherits no socket and no secret, and the
#   gateway cannot be dumped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../bedlib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

PIN=314159
PROXYPASS=bedpass
STRANGER=65534
OWNER=4321
ACCESS=""

# A browser that writes down what it inherited.
cat > "$BED/bin/recordbrowser" <<STUB
#!/bin/sh
ls -l /proc/\$\$/fd > "$BED/browser.fds" 2>&1
tr '\\0' '\\n' < /proc/\$\$/environ > "$BED/browser.env"
printf '%s\\n' "\$*" >> "$BED/browser.log"
STUB
chmod +x "$BED/bin/recordbrowser"
export BROWSER="$BED/bin/recordbrowser"

as() { # uid command...
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}
# The HTTP status a request got ("000": closed without an answer).
status() { # [curl options] url
  curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@" || true
}
# nginx writes its access line after the reply has gone out, so a request the client has
# seen answered may show in the log a moment later; a check for absence first waits for a
# later request that did arrive.
logged() { grep -q "\"[A-Z]* $1 HTTP" "$ACCESS"; }
arrived() {
  for _ in $(seq 100); do logged "$1" && return 0; sleep 0.05; done
  return 1
}

tokenup "127.0.0.1:3128;beduser:$PROXYPASS"
startservers
ACCESS="$BED_SERVERS/nginx-access.log"
# The bed hands the proxy's credentials to this script; the gateway must not get them from
# here, or its environment would hold the password whatever it does itself.
export -n BED_PROXY_PASS BED_PROXY_USER
anygatewayup
echo "gateway: ${GATEWAY##*/} (pid $GATEWAYPID)"
login
[ "$(status "$LOCAL/own-root")" = 404 ] || fail "root is not served by a gateway of root"
arrived /own-root || fail "root's request did not reach the gate"

# --- other local users
# Under Wine (a --wine bed) every Linux client is outside the table the Windows gateway
# reads, and the bed's build serves such a client: other users are winbed_owner's part
# there, which runs the real gateway.
if [ -z "${BED_HEADLESS:-}" ]; then
  got=$(as $STRANGER curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$LOCAL/stranger" || true)
  [ "$got" = 000 ] || fail "uid $STRANGER got an answer ($got) from a gateway of root"
  [ "$(status "$LOCAL/after-stranger")" = 404 ] && arrived /after-stranger || fail "root's later request did not reach the gate"
  logged /stranger && fail "the request of uid $STRANGER reached the gate"
  echo "ok - another uid is closed out, root is served"
fi

# --- cross-site requests on every route
image=(-H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors' -H 'Sec-Fetch-Dest: image')
form=(-H 'Origin: http://127.0.0.9:8080' --data 'amount=1000')
preflight=(-X OPTIONS -H 'Origin: http://127.0.0.9:8080' -H 'Access-Control-Request-Method: PUT')
own=(-H 'Sec-Fetch-Site: same-origin' -H 'Sec-Fetch-Mode: cors' -H 'Sec-Fetch-Dest: empty' -H 'Origin: http://localhost:28016')
for route in "" /auxch; do
  [ "$(status "${image[@]}" "$LOCAL$route/xsite-image")" = 403 ] || fail "a cross-site image on [$route/] was not refused"
  [ "$(status "${form[@]}" "$LOCAL$route/xsite-form")" = 403 ] || fail "a cross-site form on [$route/] was not refused"
  headers=$(curl -s -D - -o /dev/null --max-time 10 "${preflight[@]}" "$LOCAL$route/xsite-preflight")
  grep -q '^HTTP/1.1 403 ' <<< "$headers" || fail "a preflight on [$route/] was not refused: $headers"
  grep -qi '^Access-Control-Allow' <<< "$headers" && fail "a refusal carries Access-Control-Allow headers"
  case "$(status "${own[@]}" --data x "$LOCAL$route/xsite-own")" in
    404|405) ;; # the server's own answer to a POST on a static site
    *) fail "the user's own POST on [$route/] did not reach the server" ;;
  esac
done
[ "$(status "${image[@]}" "$START")" = 403 ] || fail "a cross-site image of the token's page was not refused"
# The token's pages have their own origin; on the gate's a browser is only sent there.
TOKENSTART=${START/localhost:28016/127.0.0.1:28016}
tokenown=(-H 'Sec-Fetch-Site: same-origin' -H 'Sec-Fetch-Mode: cors' -H 'Sec-Fetch-Dest: empty' -H 'Origin: http://127.0.0.1:28016')
[ "$(status "${own[@]}" "$START")" = 403 ] || fail "a script of the gate's origin reached the token's page"
[ "$(status "${own[@]}" "$TOKENSTART")" = 403 ] || fail "a script of the gate's origin reached the token's origin"
[ "$(status "${tokenown[@]}" "$TOKENSTART")" = 200 ] || fail "the token's page for its own page"
[ "$(status -H 'Sec-Fetch-Site: same-site' -H 'Sec-Fetch-Mode: no-cors' -H 'Sec-Fetch-Dest: image' "$TOKENSTART")" = 403 ] ||
  fail "an image on a page of 127.0.0.1:8080 reached the token's page"
[ "$(status "$START")" = 200 ] || fail "the token's page for a client without Fetch Metadata"
headers=$(curl -s -D - -o /dev/null --max-time 10 -H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate' -H 'Sec-Fetch-Dest: document' "$START")
grep -q '^HTTP/1.1 307 ' <<< "$headers" && grep -qF "Location: $TOKENSTART"$'\r' <<< "$headers" ||
  fail "the start page opened from the shortcut is not sent to the token's origin: $headers"
headers=$(curl -s -D - -o /dev/null --max-time 10 "$TOKENSTART")
grep -q '^X-Frame-Options: DENY' <<< "$headers" && grep -q "^Content-Security-Policy: frame-ancestors 'none'" <<< "$headers" ||
  fail "the token's page does not refuse frames: $headers"
arrived /xsite-own || fail "the user's own requests did not arrive"
for p in /xsite-image /xsite-form /xsite-preflight; do
  logged "$p" && fail "$p reached the gate or the auxiliary server"
done
echo "ok - cross-site requests are refused on the local, gate and auxiliary routes"

# --- secrets
for _ in $(seq 100); do [ -s "$BED/browser.env" ] && break; sleep 0.05; done
if [ "${GATEWAY##*/}" = tokengate ]; then
  [ -s "$BED/browser.env" ] || fail "tokengate did not start the browser"
  grep -q 'socket:' "$BED/browser.fds" && fail "the browser inherited a socket: $(cat "$BED/browser.fds")"
fi
# Under Wine the gateway is Wine's process of the .exe below the bed's wrapper: every
# process under GATEWAYPID is read.
gatewaypids=("$GATEWAYPID")
for ((i = 0; i < ${#gatewaypids[@]}; i++)); do
  gatewaypids+=($(pgrep -P "${gatewaypids[$i]}" || true))
done
: > "$BED/gateway.cmdline"
: > "$BED/gateway.env"
for pid in "${gatewaypids[@]}"; do
  tr '\0' '\n' < "/proc/$pid/cmdline" >> "$BED/gateway.cmdline" || true
  tr '\0' '\n' < "/proc/$pid/environ" >> "$BED/gateway.env" || true
done
[ -s "$BED/gateway.env" ] || fail "the gateway's environment could not be read"
base64pass=$(printf 'beduser:%s' "$PROXYPASS" | base64)
for f in "$BED/gateway.log" "$BED/gateway.cmdline" "$BED/gateway.env" "$BED/browser.env" "$BED/browser.log" \
         "$STATE/softtoken.log" "$BED_SERVERS/nginx-error.log" "$ACCESS"; do
  [ -f "$f" ] || continue
  for secret in "$PIN" "$PROXYPASS" "$base64pass"; do
    grep -qF -- "$secret" "$f" && fail "a secret is written in $f"
  done
done
echo "ok - no PIN and no proxy password in logs, command line, environment or the browser"
gatewaydown TERM

# --- a gateway of a plain user: that user and root are served, others are not
# (Linux's: the bed's Wine runs as root, and a process's dump protection is Linux's own.)
if [ -n "${BED_HEADLESS:-}" ]; then
  echo "guard test ok (Wine: the cross-site checks and the secrets; other users in winbed_owner)"
  exit 0
fi
mkdir -p "$BED/owner/xdg" "$BED/owner/home"
chown -R $OWNER:$OWNER "$BED/owner"
chmod 700 "$BED/owner/xdg"
# setpriv and env exec the gateway, so $! is the gateway itself.
setpriv --reuid=$OWNER --regid=$OWNER --clear-groups -- \
  env XDG_RUNTIME_DIR="$BED/owner/xdg" HOME="$BED/owner/home" "$HEADLESS" >> "$BED/gateway.log" 2>&1 &
GATEWAYPID=$!
waitport 28016 "$GATEWAYPID" "tokengate-headless of uid $OWNER"
[ "$(awk '/^Uid:/ { print $2 }' "/proc/$GATEWAYPID/status")" = $OWNER ] ||
  fail "the gateway does not run as uid $OWNER: $(grep -E '^(Name|Uid):' "/proc/$GATEWAYPID/status" | tr '\n\t' '  ')"
# A process that may not be dumped has its /proc files owned by root.
[ "$(stat -c %u "/proc/$GATEWAYPID/environ")" = 0 ] || fail "the gateway of uid $OWNER can be dumped"
[ "$(as $OWNER curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$START")" = 200 ] || fail "the gateway's own uid is not served"
[ "$(status "$START")" = 200 ] || fail "root is not served by a gateway of uid $OWNER"
got=$(as $STRANGER curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$START" || true)
[ "$got" = 000 ] || fail "uid $STRANGER got an answer ($got) from a gateway of uid $OWNER"
gatewaydown TERM
echo "ok - a gateway of uid $OWNER serves that uid and root, not uid $STRANGER, and cannot be dumped"
echo "guard test ok"
