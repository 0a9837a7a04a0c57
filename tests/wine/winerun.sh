#!/usr/bin/env bash
# The Windows bed's WINE_RUN as the tests and a Windows gateway will use it: the program's
# exit status, stdout and stderr come back; it runs in the caller's directory; SIGINT sent
# to the command (as tests/e2e/bedlib.sh stops a gateway started in the background) reaches
# the program as Ctrl+C, SIGTERM ends it. Runs in scripts/bed --wine; $1 is the folder
# holding exitstatus.exe and ctrlwait.exe.
set -euo pipefail
exes=$1

check() { # what: condition...
  local what=$1
  shift
  "$@" || { echo "FAIL: $what" >&2; exit 1; }
}

# Status and output: each row runs exitstatus.exe with a status and expects it back.
for status in 0 3 255; do
  got=0
  "$WINE_RUN" "$exes/exitstatus.exe" "$status" > "$BED/exit.out" 2> "$BED/exit.err" || got=$?
  check "exitstatus $status came back as $got" [ "$got" -eq "$status" ]
  # A Windows program's text output ends its lines in CR LF.
  sed -i 's/\r$//' "$BED/exit.out"
  check "exitstatus $status: its stdout is lost" grep -qx "exiting with $status" "$BED/exit.out"
done
got=0
"$WINE_RUN" "$exes/exitstatus.exe" > /dev/null 2> "$BED/usage.err" || got=$?
check "exitstatus without argument: status $got, expected 2" [ "$got" -eq 2 ]
check "exitstatus without argument: its stderr is lost" grep -q "usage: exitstatus" "$BED/usage.err"

# The caller's directory is the program's (the gateway reads the token's shortcut from it).
mkdir -p "$BED/work dir"
where=$(cd "$BED/work dir" && "$WINE_RUN" cmd /c cd | tr -d '\r')
check "cmd ran in '$where', not in $BED/work dir" [ "$where" = "Z:${BED//\//\\}\\work dir" ]

# Signals, one row each: the signal, the status, what the program printed last.
while read -r signal expected last; do
  "$WINE_RUN" "$exes/ctrlwait.exe" 60 < /dev/null > "$BED/ctrl.out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do grep -q waiting "$BED/ctrl.out" && break; sleep 0.1; done
  check "ctrlwait never started: $(cat "$BED/ctrl.out")" grep -q waiting "$BED/ctrl.out"
  started=$SECONDS
  kill -"$signal" "$pid"
  got=0
  wait "$pid" || got=$?
  check "after SIG$signal: status $got, expected $expected" [ "$got" -eq "$expected" ]
  check "after SIG$signal: not ended at once ($((SECONDS - started)) s)" [ $((SECONDS - started)) -lt 10 ]
  sed -i 's/\r$//' "$BED/ctrl.out"
  check "after SIG$signal: last line '$(tail -n 1 "$BED/ctrl.out")', expected $last" \
    [ "$(tail -n 1 "$BED/ctrl.out")" = "$last" ]
done <<'ROWS'
INT 0 ctrl-c
TERM 143 waiting
ROWS
echo "winerun ok"
