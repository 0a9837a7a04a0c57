#!/usr/bin/env bash
# What the gateway costs a machine while nobody uses it: wake-ups per second and CPU of its
# network thread (and of the whole process), over BENCH_IDLE_WAKE_SECONDS (30), for
# tokengate-headless and, when built, tokengate (Qt, offscreen). Each program is measured
# twice: with no secure channel connected ("closed"), and after a request through the gate
# that leaves a secure channel connected to nginx and the browser's keep-alive connection
# open ("open"). Wake-ups are context switches, voluntary and involuntary, from
# /proc/PID/task/TID/status.
#
# Two more states show the quiet after traffic: "expired", once the gate has closed a kept
# channel at the end of its keep-alive time (a reply from /brief, kept one second), and
# "stray", a gate that sends one more reply nobody asked for on the idle connection.
#
# Run as root from the repository root:  bench/idle/idle.sh [BUILD_DIR] [RESULTS_FILE]
# (bench/run runs it too). Figures go to RESULTS_FILE as "name value" lines when given; the
# table goes to standard output either way.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  top=$(cd "$here/../.." && pwd)
  build=$(cd "${1:-$top/build}" && pwd)
  exec "$top/scripts/bed" --build "$build" -- "$here/idle.sh" --inside "${2:-}"
fi
out=${2:-}
source "$here/../../tests/e2e/bedlib.sh"
FAIL_PREFIX=bench
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

SECONDS_EACH=${BENCH_IDLE_WAKE_SECONDS:-30}
LIMIT_WAKEUPS=1        # per second
LIMIT_CORE_PERCENT=0.05
hz=$(getconf CLK_TCK)
figures="$BED/idle-figures.txt"
: > "$figures"
record() { echo "$1 $2" >> "$figures"; }

# The network thread is the one that names itself "netloop".
netthread() { # pid
  local t
  for t in /proc/"$1"/task/*; do
    if [ "$(cat "$t/comm" 2>/dev/null)" = netloop ]; then
      basename "$t"
      return 0
    fi
  done
  return 1
}
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$@" 2>/dev/null; }
ticks() { awk '{ n += $14 + $15 } END { print n + 0 }' "$@" 2>/dev/null; }
# "tid name switches" of every thread of pid.
perthread() { # pid
  local t
  for t in /proc/"$1"/task/*; do
    echo "$(basename "$t") $(tr ' ' '_' < "$t/comm") $(switches "$t/status")"
  done 2>/dev/null
}

# measure NAME PID: wake-ups/s and % of a core, network thread and whole process.
measure() {
  local name=$1 pid=$2 tid
  tid=$(netthread "$pid") || fail "$name: no network thread named netloop"
  sleep 1 # what the start-up or the last request left settles first
  local ns0 nt0 ps0 pt0 t0 ns1 nt1 ps1 pt1 t1
  ns0=$(switches "/proc/$pid/task/$tid/status"); nt0=$(ticks "/proc/$pid/task/$tid/stat")
  ps0=$(switches /proc/"$pid"/task/*/status); pt0=$(ticks /proc/"$pid"/task/*/stat); t0=$(date +%s.%N)
  perthread "$pid" > "$BED/threads0.txt"
  sleep "$SECONDS_EACH"
  perthread "$pid" > "$BED/threads1.txt"
  ns1=$(switches "/proc/$pid/task/$tid/status"); nt1=$(ticks "/proc/$pid/task/$tid/stat")
  ps1=$(switches /proc/"$pid"/task/*/status); pt1=$(ticks /proc/"$pid"/task/*/stat); t1=$(date +%s.%N)
  local s
  s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  record "$name.net_wakeups_per_s" "$(awk -v d=$((ns1 - ns0)) -v s="$s" 'BEGIN { printf "%.3f", d / s }')"
  record "$name.net_core_percent" "$(awk -v d=$((nt1 - nt0)) -v hz="$hz" -v s="$s" 'BEGIN { printf "%.4f", d * 100 / hz / s }')"
  record "$name.process_wakeups_per_s" "$(awk -v d=$((ps1 - ps0)) -v s="$s" 'BEGIN { printf "%.3f", d / s }')"
  # The thread that woke most, so a figure over the limit names where to look.
  record "$name.busiest_thread" "$(awk -v s="$s" 'NR == FNR { before[$1] = $3; next }
    ($1 in before) { d = ($3 - before[$1]) / s; if (d > best || top == "") { best = d; top = $2 } }
    END { printf "%s:%.3f/s", top, best }' "$BED/threads0.txt" "$BED/threads1.txt")"
  record "$name.process_core_percent" "$(awk -v d=$((pt1 - pt0)) -v hz="$hz" -v s="$s" 'BEGIN { printf "%.4f", d * 100 / hz / s }')"
}

tokenup
startservers --no-proxy

programs=(tokengate-headless)
[ -x "$BUILD/gateway/shell/tokengate" ] && programs+=(tokengate)
for prog in "${programs[@]}"; do
  echo "idle: $prog ..." >&2
  if [ "$prog" = tokengate ]; then
    GATEWAY="$BUILD/gateway/shell/tokengate"
    gatewayup "$STATE/drive" /silent
  else
    GATEWAY="$HEADLESS"
    gatewayup
  fi
  measure "$prog.closed" "$GATEWAYPID"
  login
  # A request through the gate connects a secure channel, which stays connected after the
  # reply (nginx keeps it 60 s); the browser's connection stays open beside it.
  exec 3<> /dev/tcp/127.0.0.1/28016
  printf 'GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n' >&3
  IFS= read -r -t 30 status <&3 || fail "$prog: no reply through the gate"
  case $status in HTTP/1.1\ *) ;; *) fail "$prog: reply through the gate: $status" ;; esac
  measure "$prog.open" "$GATEWAYPID"
  # The kept channel carries /brief; the gate then ends the connection after a second. The
  # browser's connection is new: the gateway has closed the idle one by now.
  exec 3<&-
  exec 3<> /dev/tcp/127.0.0.1/28016
  printf 'GET /brief HTTP/1.1\r\nHost: localhost:28016\r\n\r\n' >&3
  IFS= read -r -t 30 status <&3 || fail "$prog: no reply from /brief"
  sleep 2
  measure "$prog.expired" "$GATEWAYPID"
  exec 3<&-
  "$top/scripts/bedservers" stop gate
  "$top/scripts/bedservers" start --gate stray --no-proxy > /dev/null || fail "stray gate"
  exec 3<> /dev/tcp/127.0.0.1/28016
  printf 'GET / HTTP/1.1\r\nHost: localhost:28016\r\n\r\n' >&3
  IFS= read -r -t 30 status <&3 || fail "$prog: no reply from the stray gate"
  sleep 2 # the stray reply has come
  measure "$prog.stray" "$GATEWAYPID"
  exec 3<&-
  "$top/scripts/bedservers" stop gate
  "$top/scripts/bedservers" start --gate good --no-proxy > /dev/null || fail "good gate"
  gatewaydown TERM
done

[ -n "$out" ] && cat "$figures" > "$out"
awk -v lw="$LIMIT_WAKEUPS" -v lc="$LIMIT_CORE_PERCENT" -v secs="$SECONDS_EACH" '
  { v[$1] = $2; split($1, p, "."); key = p[1] "." p[2]; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  function verdict(w, c) { return (w <= lw && c < lc) ? "within" : "OVER" }
  END {
    printf "idle cost over %s s each; limit: at most %s wake-ups/s and under %s %% of a core\n", secs, lw, lc
    printf "| %-28s | %12s | %10s | %8s | %12s | %10s |\n", "program, channels", "net wakeups/s", "net % core", "limit", "proc wakeups/s", "proc % core"
    printf "|------------------------------|---------------|------------|----------|----------------|-------------|\n"
    for (i = 1; i <= n; i++) {
      k = order[i]
      w = v[k ".net_wakeups_per_s"]; c = v[k ".net_core_percent"]
      printf "| %-28s | %13.3f | %10.4f | %8s | %14.3f | %11.4f |\n", k, w, c, verdict(w, c), v[k ".process_wakeups_per_s"], v[k ".process_core_percent"]
    }
    for (i = 1; i <= n; i++) { k = order[i]; printf "%s: the thread waking most: %s\n", k, v[k ".busiest_thread"] }
    for (i = 1; i <= n; i++) { k = order[i]; printf "%s: net wake-ups %.3f/s = %.3f x the limit; net CPU %.4f %% = %.3f x the limit\n", k, v[k ".net_wakeups_per_s"], v[k ".net_wakeups_per_s"] / lw, v[k ".net_core_percent"], v[k ".net_core_percent"] / lc }
  }' "$figures"
