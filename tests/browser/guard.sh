#!/usr/bin/env bash
# Runs guard.js inside scripts/bed, after the login:
# - a page of another site (http://127.0.0.9:8080/) and one of another port of localhost
#   (http://localhost:8081/, the same site as the gate) try an image, a frame, a no-cors
#   fetch, a CORS preflight, a WebSocket and a form POST against the gateway, and the gate's
#   access log is read;
# - the user goes through the token's pages in the browser to the gate, and a page the gate
#   serves then calls the token's web API (reading its data, installing a business system).
#
#   guard.sh guarded     the real gateway: none of the attempts reaches the gate, each got
#                        the gateway's 403 (or failed in the browser), the pages' links still
#                        open the gate page, the token's pages are on their own origin, no
#                        Referer from them reaches the gate, and the gate's script is refused
#   guard.sh unguarded   a test-only gateway with the cross-site checks compiled out: every
#                        attempt reaches the gate and the gate's script drives the token,
#                        which shows the first run can fail
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/bedlib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mode=${1:-guarded}

[ -d "$here/node_modules/playwright-core" ] || fail "tests/browser/node_modules is missing: run scripts/setup"
[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing: run scripts/setup"

tokenup
startservers --no-proxy
case "$mode" in
  guarded) anygatewayup /silent ;;
  unguarded)
    GATEWAY="$BUILD/tests/e2e/guard/tokengate-headless-unguarded"
    [ -x "$GATEWAY" ] || fail "$GATEWAY is not built"
    gatewayup ;;
  *) fail "mode is guarded or unguarded" ;;
esac
echo "gateway: ${GATEWAY##*/}"
login

# The other pages: the same static page on another loopback address and on another port of
# localhost.
python3 -m http.server 8080 --bind 127.0.0.9 --directory "$here/othersite" > "$BED/othersite.log" 2>&1 &
python3 -m http.server 8081 --bind 127.0.0.1 --directory "$here/othersite" > "$BED/otherport.log" 2>&1 &
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.9/8080) 2>/dev/null && portopen 8081 && break; sleep 0.05; done

access="$BED_SERVERS/nginx-access.log"
attacks=("GET /attack-img" "GET /attack-frame" "POST /attack-fetch" "OPTIONS /attack-preflight" "GET /attack-ws"
         "POST /attack-form")
for other in http://127.0.0.9:8080/ http://localhost:8081/; do
  before=$(wc -l < "$access")
  (cd "$here" && node guard.js other "$other") > "$BED/guard.out" 2>&1 || { cat "$BED/guard.out"; fail "browser steps on $other failed"; }
  echo "--- from $other"
  cat "$BED/guard.out"
  arrived=$(tail -n +"$((before + 1))" "$access" | grep -o '"[A-Z]* /attack-[a-z]*' | sort -u || true)
  echo "arrived at the gate:"
  echo "${arrived:-  (nothing)}"
  for a in "${attacks[@]}"; do
    path=${a#* }
    grep -q "^seen $path " "$BED/guard.out" || fail "the browser never tried $path from $other"
    if [ "$mode" = guarded ]; then
      grep -q "\"$a" <<< "$arrived" && fail "$a from $other reached the gate"
      # The gateway's own refusal, where the browser shows the answer.
      case "$path" in
        /attack-preflight|/attack-ws) ;;
        *) grep -q "^seen $path 403$" "$BED/guard.out" || fail "$path from $other did not get the gateway's 403" ;;
      esac
    else
      grep -q "\"$a" <<< "$arrived" || fail "$a from $other did not reach the gate without the checks"
    fi
  done
  # The link's navigation is the one request of the page that reaches the gate.
  tail -n +"$((before + 1))" "$access" | grep -q '"GET / HTTP' || fail "the link's navigation from $other never reached the gate"
done

# The user's way through the token's pages, then the gate's script against the token's API.
cp "$here/gatesite/tokenapi.html" "$BED_SERVERS/site/gate/tokenapi.html"
before=$(wc -l < "$access")
(cd "$here" && node guard.js user "$START" "$PIN") > "$BED/user.out" 2>&1 || { cat "$BED/user.out"; fail "the user's steps failed"; }
echo "--- the user, then the gate's script"
cat "$BED/user.out"
action=$(printf '%s' "$LOGINPAGE" | grep -ao 'action="/lumekolocal/[0-9a-f]*/"' | head -n 1 | cut -d'"' -f2)
systems=$(curl -sS --max-time 30 "$LOCAL$action" | tr -d '\0' | iconv -f CP1251 -t UTF-8) || fail "the business-system list"
if [ "$mode" = guarded ]; then
  grep -qx 'token page origin: http://127.0.0.1:28016' "$BED/user.out" || fail "the token's pages are not on their own origin"
  tail -n +"$((before + 1))" "$access" | grep -q lumekolocal && fail "an address of the token's pages reached the gate: $(tail -n +"$((before + 1))" "$access" | grep lumekolocal)"
  grep -q '^sysinfo same-origin: 403 ' "$BED/user.out" || fail "the gate's script read the token's data"
  grep -q '^install same-origin: 403 ' "$BED/user.out" || fail "the gate's script was not refused the install"
  grep -q 'evil' <<< "$systems" && fail "the gate's script installed a business system: $systems"
  echo "ok - the token's pages on their own origin, no Referer from them at the gate, the gate's script refused"
else
  grep -q '^sysinfo same-origin: 200 .*retcode="1"' "$BED/user.out" || fail "the gate's script did not reach the token without the checks"
  grep -q 'evilsame' <<< "$systems" || fail "the gate's script did not install without the checks"
  grep -q 'evilcross' <<< "$systems" || fail "the gate's script did not install on the token's origin without the checks"
fi
gatewaydown TERM
echo "browser guard test ($mode) ok"
