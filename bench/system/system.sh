#!/usr/bin/env bash
# The system benchmark, run inside scripts/bed by bench/run: a provisioned softtoken, the
# demo gate (nginx, TLS 1.0, client certificates), the gateway in front of it, and two
# peers that do the gateway's job with the token's client key in files:
#   stunnel   stunnel in client mode on 127.0.0.1:28443 (plain HTTP in, TLS to the gate)
#   direct    the load tool speaking TLS to the gate itself
# The same load tool drives all three. Every figure is written as "pass.subject.name value"
# to $1; bench/run prints the table.
#
# Passes: "direct" (softtoken answers at once) and "model" (softtoken's link model of a
# full-speed USB token). The peers do not use the token, so they are measured in each pass
# beside the gateway, which keeps every ratio within the same minute of the same machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/e2e/bedlib.sh"
FAIL_PREFIX=bench
FAIL_TAIL=15
FAIL_LOGS=("$BED/gateway.log" "$BED/stunnel.log" "$BED/servers/nginx-error.log")
# No display: tokengate picks offscreen itself.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
out=$1
: > "$out"

SECONDS_EACH=${BENCH_SECONDS:-3}
BULK_BYTES=${BENCH_BULK_BYTES:-4000000}
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-10}
LINK_MODEL=${BENCH_LINK_MODEL:-1200000 1000}
PIN=135790
load="$BUILD/bench/system/loadtool"
linkbench="$BUILD/bench/tokenlink/linkbench"
record() { echo "$1 $2" >> "$out"; }

for p in "$load" "$linkbench"; do [ -x "$p" ] || fail "$p is not built"; done

# ---- the token, the gate, the peers, the gateway ----
tokenup
ctl() { tokenctl "$@" > /dev/null; }
startservers --no-proxy
head -c "$BULK_BYTES" /dev/urandom > "$BED_SERVERS/site/gate/bulk.bin"

cat > "$BED/stunnel.conf" <<CONF
foreground = yes
pid =
output = $BED/stunnel.log
[gate]
client = yes
accept = 127.0.0.1:28443
connect = 127.0.0.2:443
sni = gate.lumeko.test
cert = $STATE/client.pem
key = $STATE/client.key
CAfile = $STATE/pki/trust.pem
verifyChain = yes
checkHost = gate.lumeko.test
sslVersionMin = TLSv1
sslVersionMax = TLSv1
securityLevel = 0
ciphers = ALL:@SECLEVEL=0
CONF
stunnel "$BED/stunnel.conf" > /dev/null 2>&1 &
stunnelpid=$!

anygatewayup /silent
gatewaypid=$GATEWAYPID
gateway=$GATEWAY
waitport 28443
echo "gateway: ${gateway#"$BUILD"/}" >&2

# Log in on the token's start page and choose the business system, as the user does.
login

GATEWAY=127.0.0.1:28016
STUNNEL=127.0.0.1:28443
DIRECT="tls:127.0.0.2:443:gate.lumeko.test:$STATE/client.pem:$STATE/client.key:$STATE/pki/trust.pem"
# Each path must fetch the file whole before it is timed.
for t in "$GATEWAY" "$STUNNEL" "$DIRECT"; do
  "$load" bulk "$t" /bulk.bin 0.01 > /dev/null || fail "no bulk download through $t"
done

# keep PREFIX FILE: the tool's "name value" lines as figures under PREFIX.
keep() { while read -r k v; do record "$1$k" "$v"; done < "$2"; }

# measure PASS SUBJECT TARGET: bulk MB/s, then 1 and 3 keep-alive clients of /host.
measure() {
  local pass=$1 subject=$2 target=$3
  "$load" bulk "$target" /bulk.bin "$SECONDS_EACH" > "$BED/m.txt" || fail "bulk through $subject"
  keep "$pass.$subject.bulk_" "$BED/m.txt"
  for c in 1 3; do
    "$load" rate "$target" /host "$c" "$SECONDS_EACH" > "$BED/m.txt" || fail "requests through $subject"
    keep "$pass.$subject.c${c}_" "$BED/m.txt"
  done
}

for pass in direct model; do
  if [ $pass = model ]; then ctl link model $LINK_MODEL; else ctl link direct; fi
  echo "pass $pass ..." >&2
  # The token link's own ceiling: pings and full 16 KiB pieces straight over PC/SC.
  "$linkbench" link "$SECONDS_EACH" > "$BED/m.txt" || fail "linkbench"
  keep "$pass.link." "$BED/m.txt"
  measure "$pass" gateway "$GATEWAY"
  measure "$pass" stunnel "$STUNNEL"
  measure "$pass" direct "$DIRECT"
done
ctl link direct

# ---- idle cost and peak memory ----
cputicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# The subshell that started the gateway replaced itself with it: $gatewaypid is the program.
gpid=$gatewaypid
sleep 1
g0=$(cputicks "$gpid"); s0=$(cputicks "$stunnelpid"); t0=$(date +%s.%N)
sleep "$IDLE_SECONDS"
g1=$(cputicks "$gpid"); s1=$(cputicks "$stunnelpid"); t1=$(date +%s.%N)
hz=$(getconf CLK_TCK)
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
record idle.gateway.cpu_ms_per_s "$(awk -v d=$((g1 - g0)) -v hz="$hz" -v s="$elapsed" 'BEGIN { printf "%.3f", d * 1000 / hz / s }')"
record idle.stunnel.cpu_ms_per_s "$(awk -v d=$((s1 - s0)) -v hz="$hz" -v s="$elapsed" 'BEGIN { printf "%.3f", d * 1000 / hz / s }')"
record idle.seconds "$elapsed"
record peak.gateway.rss_kib "$(hwm "$gpid")"
record peak.stunnel.rss_kib "$(hwm "$stunnelpid")"
record gateway.binary "${gateway##*/}"

gatewaydown TERM
kill -TERM "$stunnelpid" 2>/dev/null || true
wait "$stunnelpid" 2>/dev/null || true

# The network loop alone (no token): the gateway's engine against the same peer straight,
# measured by the engine's own benchmark once the gateway has freed the port.
if [ -x "$BUILD/bench/engine/bench_engine" ]; then
  "$BUILD/bench/engine/bench_engine" > "$out.engine" 2>&1 || echo "bench_engine failed" >> "$out.engine"
fi
