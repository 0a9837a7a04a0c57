#!/usr/bin/env bash
# A Windows program under the root's Wine 10 reaches softtoken through WinSCard and the
# bed's pcscd: with the reader empty the probe fails cleanly, naming the reader and the
# code; with a card it connects T=1 and the card answers its ping, which softtoken counts;
# with no reader at all it says so.
# Runs in scripts/bed --wine; $1 is pcscprobe.exe.
set -euo pipefail
probe=$1
[ -x "$SOFTTOKEN" ] || { echo "no softtoken at $SOFTTOKEN: build the Linux build first" >&2; exit 1; }

# runprobe name expected-status: the probe's output in $BED/name.out and .err.
runprobe() {
  local name=$1 expected=$2 status=0 started=$SECONDS
  "$WINE_RUN" "$probe" > "$BED/$name.out" 2> "$BED/$name.err" || status=$?
  echo "$name: status $status in $((SECONDS - started)) s"
  sed 's/^/  /' "$BED/$name.out" "$BED/$name.err"
  [ "$status" -eq "$expected" ] || { echo "FAIL: $name: status $status, expected $expected" >&2; exit 1; }
}
expect() { # name file text
  grep -qF -- "$3" "$BED/$1.$2" || { echo "FAIL: $1: no \"$3\" in its $2" >&2; exit 1; }
}

# An empty reader: listed, but the connect fails with the no-card code, status 3.
runprobe nocard 3
expect nocard out "reader: $READER0"
expect nocard out "reader: $READER1"
expect nocard err "connect $READER0: 0x8010000C SCARD_E_NO_SMARTCARD"

# A card in slot 0: its ping is the probe's one command, and the card saw exactly one.
state=$("$SOFTTOKEN_UP")
before=$("$SOFTTOKEN" ctl "$state/control.sock" pings | sed 's/^ok //')
runprobe card 0
expect card out "connected: $READER0, protocol T=1"
expect card out "sent: de 11 00 00 00 00 00 00"
expect card out "answer: 90 00"
after=$("$SOFTTOKEN" ctl "$state/control.sock" pings | sed 's/^ok //')
[ "$after" -eq $((before + 1)) ] || { echo "FAIL: the card counted $((after - before)) pings, expected 1" >&2; exit 1; }

# The card gone again: the probe is back to the clean failure, not a stale handle's answer.
"$SOFTTOKEN_DOWN"
runprobe cardgone 3
expect cardgone err "SCARD_E_NO_SMARTCARD"
# No reader at all (pcscd started again without the bed's reader entry): status 2.
pid=$(tr -d '\0' < /run/pcscd/pcscd.pid)
kill "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
rm -f /run/pcscd/pcscd.comm /etc/reader.conf.d/corvalent-karvex
$BED_CARDNET $BED_PCSCD --foreground > "$BED/pcscd-noreader.log" 2>&1 &
for _ in $(seq 200); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
runprobe noreader 2
expect noreader err "list readers: 0x8010002E SCARD_E_NO_READERS_AVAILABLE"
echo "pcscprobe ok"
