#!/usr/bin/env bash
# A reader whose name differs from the token's prefix only in letter case is not the
# token's, even with a working card in it: the gateway's device finds no token there.
set -euo pipefail
probe="$BUILD/tests/e2e/tokenlink/tokenprobe"
# pcscd reads its reader list once: the bed's reader is renamed to lower case and pcscd
# started again on the same driver port.
lower="corvalent karvex Virtual"
sed -i "s/^FRIENDLYNAME .*/FRIENDLYNAME \"$lower\"/" /etc/reader.conf.d/corvalent-karvex
grep -q "\"$lower\"" /etc/reader.conf.d/corvalent-karvex
pid=$(tr -d '\0' < /run/pcscd/pcscd.pid)
kill "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
rm -f /run/pcscd/pcscd.comm
$BED_CARDNET $BED_PCSCD --foreground > "$BED/pcscd2.log" 2>&1 &
for _ in $(seq 200); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done

# A working card in that reader: it answers a client that looks it up by its real name.
READER0="$lower 00 00" "$SOFTTOKEN_UP" --reader 0 > /dev/null
"$SOFTTOKEN" wait-present "$lower 00 00" 5000 || { echo "no card in '$lower 00 00'" >&2; exit 1; }

if "$probe" connect > "$BED/connect.out" 2>&1; then
  echo "tokendevice took the lower-case reader: $(cat "$BED/connect.out")" >&2
  exit 1
fi
grep -q "no token reader" "$BED/connect.out" || { cat "$BED/connect.out" >&2; exit 1; }
# The gateway of the bed: in a --wine bed the Windows one, whose reader list is WinSCard's.
if "${BED_HEADLESS:-$BUILD/gateway/headless/tokengate-headless}" 2> "$BED/gateway.err"; then
  echo "the gateway started on the lower-case reader" >&2
  exit 1
fi
grep -q "Corvalent KARVEX" "$BED/gateway.err" || { echo "the gateway did not say it found no token:" >&2; cat "$BED/gateway.err" >&2; exit 1; }
echo "reader case ok"
