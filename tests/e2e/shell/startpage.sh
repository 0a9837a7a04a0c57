#!/usr/bin/env bash
# Where the real tokengate finds its start page: started from a folder without the shortcut
# (the menu, autostart: the home folder), it opens the page of the token's drive found on
# the media roots; a FIFO named like the shortcut neither freezes it at start nor gives it
# a page, and SIGTERM still ends it.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tokenup > /dev/null
mkdir -p "$BED/home" "$BED/emptymedium" "$BED/fifodir"

before=$(browserlines)
(cd "$BED/home" && CERTINSTALLER_MEDIA_ROOTS="$BED/emptymedium:$STATE/drive" exec "$GATEWAY") \
  > "$BED/media.out" 2> "$BED/media.err" &
gw=$!
waitfor 15 atleastlines $((before + 1)) || fail "no page opened from the medium: $(cat "$BED/media.err")"
[ "$(tail -n 1 "$BED/browser.log")" = "$START" ] || fail "opened '$(tail -n 1 "$BED/browser.log")', expected $START"
kill -TERM $gw
wait $gw || fail "the gateway started from the home folder ended with $?"
echo "ok: from a folder without rerevuz.url the medium's start page opens"

mkfifo "$BED/fifodir/rerevuz.url"
before=$(browserlines)
(cd "$BED/fifodir" && CERTINSTALLER_MEDIA_ROOTS="" exec "$GATEWAY") > "$BED/fifo.out" 2> "$BED/fifo.err" &
gw=$!
waitfor 15 portopen || fail "with a FIFO rerevuz.url the gateway never listened"
sleep 1.5 # past the page delay
[ "$(browserlines)" -eq "$before" ] || fail "a page was opened from a FIFO"
kill -TERM $gw
ended() { ! kill -0 $gw 2> /dev/null; }
waitfor 10 ended || fail "with a FIFO rerevuz.url the gateway did not end on SIGTERM"
wait $gw || fail "with a FIFO rerevuz.url the gateway ended with $?"
echo "ok: a FIFO rerevuz.url: the gateway serves without a start page and ends on SIGTERM"
echo "startpage ok"
