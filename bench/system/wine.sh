#!/usr/bin/env bash
# The Windows gateway's row of bench/run, inside scripts/bed --wine: the Linux
# tokengate-headless and then the Windows one under Wine 10, one after the other on the
# same token, gate and load tool, in both of system.sh's passes; and the token link's own
# ceiling in each pass. Figures as "wine.PASS.SUBJECT.NAME value" into $1 (SUBJECT: link,
# linux, windows).
#
# The load tool is a Linux program, which Wine's TCP owner table does not list: the
# Windows gateway measured is the bed's test build that admits unlisted peers
# (tests/wine/CMakeLists.txt), which looks up every connection's owner as the real one does.
# Wine stands between the gateway and every socket and PC/SC call, so its figures are an
# upper bound of the port's cost, not Windows' own speed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/e2e/bedlib.sh"
FAIL_PREFIX=bench
FAIL_TAIL=15
out=$1
: > "$out"

SECONDS_EACH=${BENCH_SECONDS:-3}
BULK_BYTES=${BENCH_BULK_BYTES:-4000000}
LINK_MODEL=${BENCH_LINK_MODEL:-1200000 1000}
PIN=135790
load="$BUILD/bench/system/loadtool"
linkbench="$BUILD/bench/tokenlink/linkbench"
linuxgateway="$BUILD/gateway/headless/tokengate-headless"
record() { echo "$1 $2" >> "$out"; }
for p in "$load" "$linkbench" "$linuxgateway" "$WINBED_GATEWAY_EXE"; do [ -e "$p" ] || fail "$p is not built"; done

tokenup
startservers --no-proxy
head -c "$BULK_BYTES" /dev/urandom > "$BED_SERVERS/site/gate/bulk.bin"

keep() { while read -r k v; do record "$1$k" "$v"; done < "$2"; }

# measure PREFIX: bulk MB/s, then 1 and 3 keep-alive clients of /host, through the gateway.
measure() {
  "$load" bulk 127.0.0.1:28016 /bulk.bin 0.01 > /dev/null || fail "no bulk download through the gateway"
  "$load" bulk 127.0.0.1:28016 /bulk.bin "$SECONDS_EACH" > "$BED/m.txt" || fail "bulk through the gateway"
  keep "$1bulk_" "$BED/m.txt"
  for c in 1 3; do
    "$load" rate 127.0.0.1:28016 /host "$c" "$SECONDS_EACH" > "$BED/m.txt" || fail "requests through the gateway"
    keep "$1c${c}_" "$BED/m.txt"
  done
}

for pass in direct model; do
  if [ $pass = model ]; then tokenctl link model $LINK_MODEL > /dev/null; else tokenctl link direct > /dev/null; fi
  echo "wine pass $pass ..." >&2
  "$linkbench" link "$SECONDS_EACH" > "$BED/m.txt" || fail "linkbench"
  keep "wine.$pass.link." "$BED/m.txt"
  for subject in linux windows; do
    if [ $subject = linux ]; then GATEWAY=$linuxgateway; else GATEWAY=$HEADLESS; fi
    gatewayup
    login
    measure "wine.$pass.$subject."
    gatewaydown
    for _ in $(seq 100); do portclosed && break; sleep 0.05; done
  done
done
tokenctl link direct > /dev/null
