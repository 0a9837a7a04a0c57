#!/usr/bin/env bash
# Bulk download through a gate channel against the token link's own ceiling, measured in
# the same run: the 50 MB file from the demo gate through tokengate-headless (TLS records
# opened by softtoken, one INS_TLS_DECRYPT exchange per record), the raw link rate of
# 16 KiB exchanges (bench/tokenlink's linkbench), and direct TLS from curl to the same
# nginx with the key in a file as a peer. Then the same under softtoken's model of a
# full-speed USB token, with a 5 MB part of the file.
#
# Run as root from the repository root:  bench/tls/run.sh [BUILD_DIR]
# (needs softtoken, tokengate-headless and linkbench built in BUILD_DIR; runs in the bed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../benchlib.sh"
inbed "$@"

source "$here/../../tests/e2e/tls/lib.sh"
linkbench="$BUILD/bench/tokenlink/linkbench"
seconds=${TLSBENCH_LINK_SECONDS:-3}
rate=${TLSBENCH_MODEL_RATE:-1200000}
overheadus=${TLSBENCH_MODEL_OVERHEAD_US:-1000}

gateready

# MB/s of one download (bytes from curl's own count, so a short read cannot look fast).
download() { # url bytes [curl options]
  local url=$1 bytes=$2
  shift 2
  curl -sS --max-time 600 -o /dev/null -w '%{size_download} %{time_total}\n' -r "0-$((bytes - 1))" "$@" "$url" |
    awk -v want="$bytes" '{ if ($1 != want) { print "short" } else printf "%.3f\n", $1 / $2 / 1e6 }'
}

measure() { # label bytes
  local label=$1 bytes=$2 out="$BED/tlsbench-$1.txt"
  "$linkbench" link "$seconds" > "$out"
  local link gw peer
  link=$(value link_piece_mb_s "$out")
  gw=$(download "$LOCAL/big.bin" "$bytes")
  peer=$(download https://gate.lumeko.test/big.bin "$bytes" --tlsv1.0 --tls-max 1.0 \
    --ciphers 'DEFAULT:@SECLEVEL=0' --cacert "$STATE/pki/root.pem" --cert "$STATE/client.pem" --key "$STATE/client.key")
  echo "== $label ($bytes bytes)"
  cat "$out"
  echo "gateway_download_mb_s $gw"
  echo "direct_tls_download_mb_s $peer"
  echo "ratio_gateway_to_link_ceiling $(ratio "$gw" "$link")"
  echo "ratio_gateway_to_direct_tls $(ratio "$gw" "$peer")"
}

tokenctl link direct > /dev/null
measure direct $((50 * 1024 * 1024))
tokenctl link model "$rate" "$overheadus" > /dev/null
measure linkmodel $((5 * 1024 * 1024))
# Under the model an exchange costs its bytes on the wire plus a fixed overhead. A record
# exchange carries the record up and its plaintext back (about twice 16 KiB), a request
# piece only one way, so the record ceiling is this, not the piece rate:
echo "model_record_ceiling_mb_s $(awk -v r="$rate" -v o="$overheadus" 'BEGIN { printf "%.3f", 16384 / ((2 * 16384 + 64) / r + o / 1e6) / 1e6 }')"
tokenctl link direct > /dev/null
gatewaydown
