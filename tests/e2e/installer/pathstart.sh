#!/usr/bin/env bash
# The installer starts the gateway it finds through an empty PATH entry (the current
# directory) from the medium's root: the candidate is made absolute before the start
# changes directory, so the program found is the program started.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

tokenup
# The drive carries its shortcut but no program of its own.
export CERTINSTALLER_MEDIA_ROOTS="$STATE/drive"
rm -f "$STATE/drive/ostrel" "$STATE/drive/start"
mkdir -p "$BED/here"
printf '#!/bin/sh\necho "started in $(pwd) as $0" >> "%s"\nexec "%s"\n' "$BED/starts.log" "$GATEWAY" > "$BED/here/tokengate"
chmod +x "$BED/here/tokengate"

cd "$BED/here"
# The first login starts the gateway; it may come before the gateway listens.
PATH=":/usr/bin:/bin" "$PROBE" holdings "$PIN" 1 > "$BED/first.out" 2>&1 || true
for _ in $(seq 100); do [ -s "$BED/starts.log" ] && break; sleep 0.05; done
[ -s "$BED/starts.log" ] || fail "the gateway found on PATH was not started"
grep -qx "started in $STATE/drive as $BED/here/tokengate" "$BED/starts.log" ||
  fail "started as: $(cat "$BED/starts.log")"
waitport 28016
PATH=":/usr/bin:/bin" "$PROBE" holdings "$PIN" 1 > "$BED/second.out" 2>&1 || fail "login through the started gateway: $(cat "$BED/second.out")"
grep -q '^root ' "$BED/second.out" || fail "no roots read: $(cat "$BED/second.out")"
echo "path start ok"
