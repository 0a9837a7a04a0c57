#!/usr/bin/env bash
# The installer's conversation over INS_LOCAL_HTTP through the real pcscd, in small pieces:
# LOGIN then GET_SYS_INFO_ID; wrong PINs give 29 and the fifth in a row 25.
set -euo pipefail
client="$BUILD/tests/e2e/softtoken/pcscclient"
state=$(SOFTTOKEN_PIN=8642 "$SOFTTOKEN_UP")
sid0=$(sed -n 's|^start page: http://localhost:28016/lumekolocal/\(.*\)/$|\1|p' "$state/provision.txt")
grep -q "^URL=http://localhost:28016/lumekolocal/$sid0/"$'\r'"\$" "$state/drive/rerevuz.url"

request() { # sid body piece
  printf 'POST /lumekolocal/%s/ HTTP/1.1\r\nContent-Type: text/html; charset=windows-1251\r\nContent-Length: %d\r\n\r\n%s' \
    "$1" "${#2}" "$2" | "$client" http "$3" 2> "$BED/results"
}
field() { sed -n "s/^$1=\"\\(.*\\)\"\\r\$/\\1/p"; }

reply=$(request "$sid0" "user=1&pin=8642&id=LOGIN" 7)
[ "$(echo "$reply" | field retcode)" = 1 ] || { echo "login failed: $reply" >&2; exit 1; }
# Every piece but the last asked for more; the last carried the whole reply.
[ "$(grep -c '^result=00$' "$BED/results")" -eq $(($(wc -l < "$BED/results") - 1)) ]
[ "$(tail -1 "$BED/results")" = "result=01" ]
sid2=$(echo "$reply" | field sid2)
[ ${#sid2} -eq 32 ]
[ "$("$SOFTTOKEN" ctl "$state/control.sock" loggedin)" = 1 ]

info=$(request "$sid2" "id=GET_SYS_INFO_ID" 1)
[ "$(echo "$info" | field retcode)" = 1 ]
echo "$info" | grep -q '^serial="KX[0-9]\{10\}"'
echo "$info" | grep -q '^devcfg="'

for i in 1 2 3 4; do
  [ "$(request "$sid0" "user=2&pin=0000&id=LOGIN" 100 | field retcode)" = 29 ] || { echo "wrong PIN $i not 29" >&2; exit 1; }
done
[ "$(request "$sid0" "user=2&pin=0000&id=LOGIN" 100 | field retcode)" = 25 ] || { echo "fifth wrong PIN not 25" >&2; exit 1; }
pin2=$(sed -n 's/^also account 2 PIN //p' "$state/provision.txt")
[ "$(request "$sid0" "user=2&pin=$pin2&id=LOGIN" 100 | field retcode)" = 25 ] || { echo "locked account let a login in" >&2; exit 1; }
echo "conversation ok"
