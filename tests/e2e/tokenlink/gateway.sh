#!/usr/bin/env bash
# The first whole path from a browser to the token and back, through the real PC/SC stack:
# the token's start page and logo under /lumekolocal, the installer's LOGIN and
# GET_SYS_INFO_ID conversation (one connection per request, closed after each reply), a
# request that needs several pieces arriving intact, choosing a business system on the
# token's page reloading the settings (the next rewriting uses the new address), an
# upload the token refuses early answered at once with the rest dropped, and a 1 MB body
# through the token's streamed upload path arriving whole.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
client="$here/localclient.py"

tokenup
SID0=$(basename "$START")
servers
gatewayup

# The start page and the logo, as a browser fetches them.
curl -sS --max-time 30 -D "$BED/head" -o "$BED/start.html" "$START" || fail "start page"
grep -q '^HTTP/1.1 200' "$BED/head" || fail "start page status: $(head -1 "$BED/head")"
grep -q 'value="WEBLOGIN"' "$BED/start.html" || fail "no login form on the start page"
grep -qi '^Content-Type: text/html; charset=windows-1251' "$BED/head" || fail "start page type"
# Two fetches in one curl run: the gateway closes after each local reply, so each needs
# its own connection.
out=$(curl -sS --max-time 30 -o "$BED/logo1.png" -w '%{http_code} %{num_connects} %{size_download}\n' \
      "$LOCAL/lumekolocal/logo.png" -o "$BED/logo2.png" "$LOCAL/lumekolocal/logo.png") || fail "logo"
[ "$(echo "$out" | awk '{print $1, $2}' | sort -u)" = "200 1" ] || fail "logo fetches: $out"
[ "$(head -c 8 "$BED/logo1.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "logo is not a PNG"
cmp -s "$BED/logo1.png" "$BED/logo2.png" || fail "the two logos differ"

# A browser loads a page and its images at once: concurrent local requests queue for the
# one local channel and every one is answered.
args=()
for k in $(seq 12); do args+=(-o "$BED/par$k" "$START" -o "$BED/parlogo$k" "$LOCAL/lumekolocal/logo.png"); done
codes=$(curl -sS --no-progress-meter --max-time 60 -Z --parallel-max 12 -w '%{http_code}\n' "${args[@]}") || fail "parallel fetches"
[ "$(echo "$codes" | sort | uniq -c | awk '{print $1, $2}')" = "24 200" ] || fail "parallel fetches: $(echo $codes)"
for k in $(seq 12); do
  cmp -s "$BED/parlogo$k" "$BED/logo1.png" || fail "parallel logo $k differs"
  grep -q 'value="WEBLOGIN"' "$BED/par$k" || fail "parallel start page $k"
done

# The installer's conversation, byte for byte as it sends it (no Host header).
python3 "$client" login "$SID0" 1 "$PIN" > "$BED/login.out" || fail "installer login: $(cat "$BED/login.out")"
SID2=$(sed -n 's/^sid2=//p' "$BED/login.out")
grep -q '^serial=.' "$BED/login.out" || fail "no serial"

# A second business system whose record needs several INS_LOCAL_HTTP pieces; its fields
# come after every piece boundary, so the token accepts it only if every byte arrived.
before=$(commands)
python3 "$client" setmc "$SID2" 40000 "Second system" gate.lumeko.test "https://second.lumeko.test:8443/app" \
  > "$BED/setmc.out" || fail "SET_MC_D_ID"
after=$(commands)
grep -q '^retcode=1 ' "$BED/setmc.out" || fail "the token refused the record: $(cat "$BED/setmc.out")"
bytes=$(sed -n 's/.* bytes=//p' "$BED/setmc.out")
[ "$bytes" -gt 32768 ] || fail "the record body is only $bytes bytes"
[ $((after - before)) -ge 3 ] || fail "the record went in $((after - before)) commands, expected pieces"

# Choosing on the token's page: the token flags new gate settings, the gateway reloads
# them, and the next request to the gate carries the new application address.
weblogin
expecthost gate.lumeko.test
python3 "$client" choose "$SID2" "Second system" > "$BED/choose.out" || fail "choose"
grep -q '^HTTP/1.1 200' "$BED/choose.out" || fail "choosing: $(cat "$BED/choose.out")"
# The gate settings are reloaded, and only they: the chosen record names no auxiliary server.
last=$(tokenctl last)
case "$last" in *DE7B*) ;; *) fail "the last command after the choice was not INS_GET_GATE_SETTINGS: $last" ;; esac
expecthost second.lumeko.test:8443
python3 "$client" choose "$SID2" 1 > /dev/null || fail "choosing back"
expecthost gate.lumeko.test

# An upload the token refuses at its head (its body limit): the reply comes back at once,
# the rest of the body is dropped rather than sent as a new request, and the connection
# closes. The gateway then goes on serving.
before=$(commands)
status=$(python3 "$client" upload "/lumekolocal/$SID0/" 1048576) || fail "1 MB upload"
after=$(commands)
case "$status" in HTTP/1.1\ 413*) ;; *) fail "1 MB upload answered: $status" ;; esac
[ $((after - before)) -le 2 ] || fail "after the token's answer $((after - before)) commands still went out"
python3 "$client" login "$SID0" 1 "$PIN" > /dev/null || fail "login after the refused upload"

# A 1 MB random body reaching the token intact in pieces: the token's upload path streams
# it and reports its length and SHA-256, sent counted and chunked. (No "Expect:", so curl
# does not wait for a 100 the token never sends.) Host is localhost:28016, which the
# gateway rewrites to a longer name while its buffer may already be full of body bytes.
head -c 1048576 /dev/urandom > "$BED/upload.bin"
want="1048576 $(sha256sum "$BED/upload.bin" | cut -d' ' -f1)"
for framing in counted chunked; do
  extra=(-H 'Expect:')
  [ "$framing" = chunked ] && extra+=(-H 'Transfer-Encoding: chunked')
  before=$(commands)
  curl -sS --max-time 60 "${extra[@]}" -H 'Content-Type: application/octet-stream' \
    --data-binary @"$BED/upload.bin" -o "$BED/upload-$framing.out" "$LOCAL/lumekolocal/$SID0/upload" \
    || fail "1 MB $framing upload"
  after=$(commands)
  got="$(tr -d '\r' < "$BED/upload-$framing.out" | sed -n 's/^length="\(.*\)"$/\1/p') $(tr -d '\r' < "$BED/upload-$framing.out" | sed -n 's/^sha256="\(.*\)"$/\1/p')"
  [ "$got" = "$want" ] || fail "1 MB $framing upload: the token saw '$got', sent '$want': $(head -c 300 "$BED/upload-$framing.out")"
  [ $((after - before)) -ge 64 ] || fail "1 MB $framing upload went in $((after - before)) commands"
done

gatewaydown
echo "gateway ok"
