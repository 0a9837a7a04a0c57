#!/usr/bin/env bash
# Settings stored with INS_SET_SETTINGS, and the clock the gate settings carry, survive a
# restart of the card; both blocks always carry the proxy entry.
set -euo pipefail
client="$BUILD/tests/e2e/softtoken/pcscclient"
state=$("$SOFTTOKEN_UP")
ctl() { "$SOFTTOKEN" ctl "$state/control.sock" "$@"; }

"$client" settings aux | grep -qx '3=' || { echo "aux block without an empty proxy entry" >&2; exit 1; }
"$client" setproxy 'proxy.lumeko.test:3128;user:secret'
"$client" settings gate > "$BED/gate1"      # hands the card the clock, offset +3
clock1=$(ctl clock)
"$SOFTTOKEN_DOWN"
"$SOFTTOKEN_UP" --state "$state" > /dev/null
"$client" settings aux > "$BED/aux2"
diff <(printf '1=aux.lumeko.test\n2=https://aux.lumeko.test/\n3=proxy.lumeko.test:3128;user:secret\n') "$BED/aux2"
grep -qx '3=proxy.lumeko.test:3128;user:secret' "$BED/gate1"
clock2=$(ctl clock)
set -- $clock1; t1=$1; o1=$2
set -- $clock2; t2=$1; o2=$2
[ "$o1" = 3 ] && [ "$o2" = 3 ] || { echo "offset not kept: $clock1 / $clock2" >&2; exit 1; }
[ $((t2 - t1)) -ge 0 ] && [ $((t2 - t1)) -le 30 ] || { echo "clock not kept: $clock1 / $clock2" >&2; exit 1; }
echo "settings ok"
