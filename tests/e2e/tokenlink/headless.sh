#!/usr/bin/env bash
# tokengate-headless as a program: without a token it says so and ends with status 1;
# with one it listens on 127.0.0.1:28016 (and on no other address), and SIGTERM or SIGINT
# stops it cleanly with status 0 and the port released. Under Wine (a --wine bed) SIGINT is
# the console's Ctrl+C, which the Windows gateway stops on cleanly; SIGTERM has no Windows
# counterpart and Wine ends the program at once (status 143): the port must be free all
# the same.
set -euo pipefail
source "$(dirname "$0")/../bedlib.sh"
FAIL_LOGS=("$BED/gateway.err")
gateway="$HEADLESS"

set +e
"$gateway" 2> "$BED/nocard.err"
status=$?
set -e
[ $status -eq 1 ] || { echo "without a token: status $status, expected 1" >&2; exit 1; }
grep -q "Corvalent KARVEX" "$BED/nocard.err" || { echo "no message without a token" >&2; cat "$BED/nocard.err" >&2; exit 1; }

"$SOFTTOKEN_UP" > /dev/null

termstatus=0
[ -z "${BED_HEADLESS:-}" ] || termstatus=143
for signal in TERM INT; do
  "$gateway" 2> "$BED/gateway.err" &
  pid=$!
  waitport 28016 "$pid" tokengate-headless
  # Only the loopback address: another local address of this machine is refused.
  ip addr add 10.99.0.1/32 dev lo 2>/dev/null || true
  if (exec 3<>/dev/tcp/10.99.0.1/28016) 2>/dev/null; then
    echo "the gateway answers on 10.99.0.1" >&2; exit 1
  fi
  kill -"$signal" "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  expected=0
  [ $signal = INT ] || expected=$termstatus
  [ $status -eq $expected ] || { echo "after SIG$signal: status $status, expected $expected" >&2; cat "$BED/gateway.err" >&2; exit 1; }
  if portopen; then echo "port still open after SIG$signal" >&2; exit 1; fi
done
echo "headless ok"
