#!/usr/bin/env bash
# Local requests when the token link fails: a reply cut short on the wire and a result of
# 255 both abandon the exchange - the browser connection closes at once without a reply,
# rather than hanging or receiving a damaged page - and the next request is served.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

tokenup
gatewayup

fetch() { curl -sS --max-time 20 -o "$BED/page.html" -w '%{http_code}' "$START" 2> "$BED/curl.err"; }

for fault in "cut 31 1" "result 31 255 1" "result 31 2 1"; do
  tokenctl fault $fault > /dev/null
  set +e
  code=$(fetch)
  status=$?
  set -e
  # curl 52: the server closed the connection without sending anything.
  [ $status -eq 52 ] || fail "with 'fault $fault': curl status $status, code $code: $(cat "$BED/curl.err")"
  code=$(fetch) || fail "after 'fault $fault' the next request failed: $(cat "$BED/curl.err")"
  [ "$code" = 200 ] || fail "after 'fault $fault' the next request got $code"
  grep -q 'value="WEBLOGIN"' "$BED/page.html" || fail "after 'fault $fault' the page is not the start page"
done
gatewaydown
echo "faults ok"
