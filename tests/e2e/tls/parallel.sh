#!/usr/bin/env bash
# Three slow downloads (the server sends 500 KB/s each) hold the three gate channels at once (three handshakes); a fourth
# request waits for one of them to be released and then reuses it (no fourth handshake).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

gateready
[ "$(handshakes)" = 0 ] || fail "handshakes before any gate request: $(handshakes)"

size=1500000
want=$(head -c "$size" "$BED_BIGFILE" | sha256sum)
pids=()
for i in 1 2 3; do
  ( curl -sS --max-time 60 -r "0-$((size - 1))" "$LOCAL/slow.bin" > "$BED/part$i"
    date +%s%N > "$BED/done$i" ) &
  pids+=($!)
done
# All three have their channel once three handshakes have happened.
for _ in $(seq 200); do
  [ "$(handshakes)" = 3 ] && break
  sleep 0.05
done
[ "$(handshakes)" = 3 ] || fail "three downloads at once did not take three channels ($(handshakes) handshakes)"
expecthost gate.lumeko.test /host
date +%s%N > "$BED/done4"
wait "${pids[@]}"

first=$(cat "$BED/done1" "$BED/done2" "$BED/done3" | sort -n | head -n 1)
[ "$(cat "$BED/done4")" -ge "$first" ] || fail "the fourth request was served while all three channels were busy"
for i in 1 2 3; do
  [ "$(sha256sum < "$BED/part$i")" = "$want" ] || fail "download $i differs"
done
[ "$(handshakes)" = 3 ] || fail "the fourth request made a handshake of its own ($(handshakes))"

gatewaydown
echo "parallel channels ok"
