# pcscd restarted inside the bed the way a package upgrade restarts it: stopped with SIGTERM,
# then started again on the same configuration; the vpcd cards connect to the new driver
# on their own. Sourced after ../bedlib.sh (fail).

# Returns once the new pcscd shows a card in READER (default slot 0's reader) again.
restartpcscd() { # [reader]
  local reader=${1:-$READER0} pid
  pid=$(tr -d '\0' < /run/pcscd/pcscd.pid) || fail "no pcscd pid file"
  kill "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "pcscd did not stop"
  rm -f /run/pcscd/pcscd.comm
  $BED_CARDNET $BED_PCSCD --foreground >> "$BED/pcscd-restarted.log" 2>&1 &
  for _ in $(seq 200); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
  [ -S /run/pcscd/pcscd.comm ] || fail "pcscd did not start again"
  "$SOFTTOKEN" wait-present "$reader" 10000 || fail "no card in $reader after the pcscd restart"
}
