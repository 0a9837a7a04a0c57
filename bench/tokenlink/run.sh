#!/usr/bin/env bash
# The token link benchmark: the raw link through pcscd to softtoken is the ceiling, and
# the gateway's local channel is measured against it in the same run, first with the
# card answering at once, then under softtoken's model of a full-speed USB token.
# Run as root from the repository root:  bench/tokenlink/run.sh [BUILD_DIR]
# (inside, it runs in the namespaced test bed, so nothing on the host is touched).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../benchlib.sh"
inbed "$@"

source "$here/../../tests/e2e/bedlib.sh"
bench="$BUILD/bench/tokenlink/linkbench"
rounds=${LINKBENCH_ROUNDS:-5}
slice=${LINKBENCH_SLICE:-1}
# A 1 MB upload, to the token's streamed upload path (below: it needs the SID0), which
# takes bodies up to 4 MiB and reports their length and SHA-256.
uploadsize=${LINKBENCH_UPLOAD_BYTES:-1048576}
# The token as the bed provisions it by default.
STATE=$("$SOFTTOKEN_UP")
ctl() { tokenctl "$@" > /dev/null; }

# The largest page the software token serves in one reply: its business-system list,
# filled to its 16 records with long names and hosts.
client="$top/tests/e2e/tokenlink/localclient.py"
sid0=$(sed -n 's|^start page: http://[^/]*/lumekolocal/\([^/]*\)/.*|\1|p' "$STATE/provision.txt")
account=$(sed -n 's/^account: //p' "$STATE/provision.txt")
pin=$(sed -n 's/^PIN: //p' "$STATE/provision.txt")
gatewayup
sid2=$(python3 "$client" login "$sid0" "$account" "$pin" | sed -n 's/^sid2=//p')
long=$(printf 'h%.0s' $(seq 45))
for k in $(seq -w 2 16); do
  python3 "$client" setmc "$sid2" 0 "Benchmark business system number $k, named at the full length" \
    "$long$k.lumeko.test" "https://$long$k.lumeko.test/app" > /dev/null
done
gatewaydown
page=${LINKBENCH_PAGE:-/lumekolocal/$sid2/}
upload=${LINKBENCH_UPLOAD:-/lumekolocal/$sid0/upload}

measure() {
  local label=$1 raw="$BED/bench-$1.raw" out="$BED/bench-$1.txt"
  : > "$raw"
  gatewayup
  # The raw link and the gateway in alternating short rounds, so that a busy machine
  # weighs on both alike. The idle gateway holds its shared connection meanwhile.
  for _ in $(seq "$rounds"); do
    "$bench" link "$slice" "$page" >> "$raw"
    "$bench" page "$page" "$slice" >> "$raw"
    "$bench" upload "$upload" "$uploadsize" "$slice" >> "$raw"
  done
  gatewaydown
  # Rates are averaged over the rounds; other lines are kept from the last round.
  awk '{ if ($2 ~ /^[0-9.]+$/) { sum[$1] += $2; n[$1]++ } else last[$1] = $2; order[$1] = NR }
       END { for (k in order) if (k in sum) printf "%s %.3f\n", k, sum[k] / n[k]; else printf "%s %s\n", k, last[k] }' \
    "$raw" | sort > "$out"

  echo "== $label ($rounds rounds of ${slice}s each)"
  cat "$out"
  # A page is one exchange at best: its rate against the same page asked straight over the
  # link. The upload (1 MB in 16 KiB pieces) is request bytes: its byte rate against the raw
  # piece rate, the link's ceiling.
  echo "ratio_pages_to_link_pages $(ratio "$(value gateway_page_per_s "$out")" "$(value link_page_per_s "$out")")"
  echo "ratio_upload_mb_to_link_ceiling $(ratio "$(value gateway_upload_mb_s "$out")" "$(value link_piece_mb_s "$out")")"
}

ctl link direct
measure direct
ctl link model 1200000 1000
measure linkmodel
ctl link direct
