#!/usr/bin/env bash
# The real tokengate-headless.exe's peer-owner check in the Windows bed. Wine's TCP owner
# table names the processes of one Wine (one wineserver) only: a Linux program, of any
# uid, is listed without an owner (pid 0), which the gateway takes for unknown and closes
# out, as it must. Wine runs every process of a prefix as one user, so another user's
# Windows process cannot be made here; what the bed shows:
# - a Windows process of the gateway's own Wine and user is served, over 127.0.0.1 and [::1];
# - Linux clients, root's and another uid's, are closed without an answer on both;
# - the table gives that Linux peer pid 0 and the probe itself its own pid.
# Runs in scripts/bed --wine; $1 is the folder holding ownerprobe.exe.
set -euo pipefail
source "$(dirname "$0")/../e2e/bedlib.sh"
exes=$1
STRANGER=65534
PROBEPORT=28099
FAIL_LOGS=("$BED/probe.out" "$BED/probe.err")

tokenup
path=${START#http://localhost:28016}
mkfifo "$BED/probe.in"
(cd "$BED" && exec "$WINE_RUN" "$exes/ownerprobe.exe" "$BUILD_WIN/gateway/headless/tokengate-headless.exe" "$path" $PROBEPORT) \
  < "$BED/probe.in" > "$BED/probe.out" 2> "$BED/probe.err" &
probe=$!
exec 7> "$BED/probe.in"

# What the probe said so far, without the CRs of a Windows program's lines (probe.out is
# still being written: read, never edited in place).
said() { # line [seconds]
  for _ in $(seq $((${2:-30} * 20))); do
    tr -d '\r' < "$BED/probe.out" > "$BED/probe.txt"
    grep -q "$1" "$BED/probe.txt" && return 0
    kill -0 $probe 2> /dev/null || break
    sleep 0.05
  done
  fail "ownerprobe never said '$1'"
}
said '^listening'
grep -qx 'own v4: HTTP/1.1 200 OK' "$BED/probe.txt" || fail "the gateway's own user over 127.0.0.1: $(grep '^own v4' "$BED/probe.txt")"
grep -qx 'own v6: HTTP/1.1 200 OK' "$BED/probe.txt" || fail "the gateway's own user over [::1]: $(grep '^own v6' "$BED/probe.txt")"
echo "ok - a Windows process of the gateway's user is served on 127.0.0.1 and [::1]"

# A Linux client connects to the probe and waits there until the probe has read its owner.
python3 - $PROBEPORT <<'PY' || fail "the Linux client of the probe"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.settimeout(20)
s.recv(1)  # the probe closes once it has looked the connection up
PY
said '^waiting'
grep -qx 'linux peer pid 0' "$BED/probe.txt" || fail "the table's owner of a Linux peer: $(grep '^linux peer' "$BED/probe.txt")"
line=$(grep '^own peer pid ' "$BED/probe.txt") || fail "no own peer line"
set -- $line
[ "$4" != 0 ] && [ "$4" = "$6" ] || fail "the table's owner of the probe's own connection: $line"
echo "ok - the table names the probe as the owner of its connection, and no one for a Linux peer"

# Linux clients: closed without an answer ("000"), root's and another uid's, on both addresses.
for who in 0 $STRANGER; do
  for family in -4 -6; do
    got=$(setpriv --reuid=$who --regid=$who --clear-groups -- curl $family -s -o /dev/null -w '%{http_code}' --max-time 10 "$START" || true)
    [ "$got" = 000 ] || fail "a Linux client of uid $who ($family) got an answer: $got"
  done
done
# Closed out, not gone: the gateway still serves its own user.
echo ask >&7
said '^again v6'
grep -qx 'again v4: HTTP/1.1 200 OK' "$BED/probe.txt" && grep -qx 'again v6: HTTP/1.1 200 OK' "$BED/probe.txt" ||
  fail "the gateway's own user after the Linux clients: $(grep '^again' "$BED/probe.txt" | tr '\n' ' ')"
echo "ok - Linux clients of uid 0 and $STRANGER are closed out on 127.0.0.1 and [::1]"

exec 7>&-
wait $probe || fail "ownerprobe failed"
echo "owner ok"
