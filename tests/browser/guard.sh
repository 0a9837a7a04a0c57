#!/usr/bin/env bash
# Runs guard.js inside scripts/bed: after the login, a page served from another local
# origin (http://127.0.0.9:8080/) tries an image, a frame, a no-cors fetch, a CORS
# preflight and a form POST against the gateway, and the gate's access log is read.
#
#   guard.sh guarded     the real gateway: none of the attempts reaches the gate, each got
#                        the gateway's 403 (or failed in the browser), and the page's link
#                        still opens the gate page
#   guard.sh unguarded   a test-only gateway with the cross-site checks compiled out: every
#                        attempt reaches the gate, which shows the first run can fail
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

# The other site: a static page on another loopback address.
python3 -m http.server 8080 --bind 127.0.0.9 --directory "$here/othersite" > "$BED/othersite.log" 2>&1 &
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.9/8080) 2>/dev/null && break; sleep 0.05; done

access="$BED_SERVERS/nginx-access.log"
before=$(wc -l < "$access")
(cd "$here" && node guard.js http://127.0.0.9:8080/) > "$BED/guard.out" 2>&1 || { cat "$BED/guard.out"; fail "browser steps failed"; }
cat "$BED/guard.out"
arrived=$(tail -n +"$((before + 1))" "$access" | grep -o '"[A-Z]* /attack-[a-z]*' | sort -u || true)
echo "arrived at the gate:"
echo "${arrived:-  (nothing)}"

attacks=("GET /attack-img" "GET /attack-frame" "POST /attack-fetch" "OPTIONS /attack-preflight" "POST /attack-form")
for a in "${attacks[@]}"; do
  path=${a#* }
  grep -q "^seen $path " "$BED/guard.out" || fail "the browser never tried $path"
  if [ "$mode" = guarded ]; then
    grep -q "\"$a" <<< "$arrived" && fail "$a reached the gate"
    # The gateway's own refusal, where the browser shows the answer.
    case "$path" in
      /attack-preflight) ;;
      *) grep -q "^seen $path 403$" "$BED/guard.out" || fail "$path did not get the gateway's 403" ;;
    esac
  else
    grep -q "\"$a" <<< "$arrived" || fail "$a did not reach the gate without the checks"
  fi
done
# The link's navigation is the one request of the page that reaches the gate.
tail -n +"$((before + 1))" "$access" | grep -q '"GET / HTTP' || fail "the link's navigation never reached the gate"
gatewaydown TERM
echo "browser guard test ($mode) ok"
