# Steps shared by the installer's end-to-end tests, sourced inside scripts/bed: a freshly
# provisioned software token and the real gateway in front of it (../bedlib.sh), the token's
# drive as the only medium, and a bundle made against the token's own PKI.
source "$(dirname "${BASH_SOURCE[0]}")/../bedlib.sh"
FAIL_LOGS=("$BED/gateway.log" "$BED/token0/softtoken.log")
PROBE="$BUILD/tests/e2e/installer/installerprobe"

[ -x "$GATEWAY" ] || fail "no gateway program at $GATEWAY"

# After tokenup: the token's drive is the one medium; its "ostrel" records each start the
# installer asks for and runs the real gateway, which meets the one already serving and ends.
drivemedium() {
  export CERTINSTALLER_MEDIA_ROOTS="$STATE/drive"
  printf '#!/bin/sh\necho "started in $(pwd)" >> "%s"\nexec "%s"\n' "$BED/starts.log" "$GATEWAY" > "$STATE/drive/ostrel"
  chmod +x "$STATE/drive/ostrel"
}

# BUNDLE: a new root in a container signed by the token's root, a new CA certified by that
# root, the token's own CA certificate (already held) and a business-system record.
makebundle() {
  BUNDLE="$BED/bundle"
  mkdir -p "$BUNDLE"
  cd "$BUNDLE"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout newroot.key -out newroot.crt \
    -days 3650 -subj "/CN=Bundle Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2> /dev/null || fail "new root"
  openssl x509 -in newroot.crt -outform DER -out newroot.der
  openssl cms -sign -in newroot.der -binary -nodetach -signer "$BED_PKI/root.pem" -inkey "$BED_PKI/root.key" \
    -outform PEM -out newroot.cms || fail "root container"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout newca.key -out newca.csr \
    -subj "/CN=Bundle CA" 2> /dev/null || fail "CA request"
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > newca.ext
  openssl x509 -req -in newca.csr -CA "$BED_PKI/root.pem" -CAkey "$BED_PKI/root.key" -set_serial 4242 -days 365 \
    -extfile newca.ext -out newca.pem 2> /dev/null || fail "new CA"
  openssl x509 -in newca.pem -outform DER -out newca.der
  cp "$BED_PKI/ca.pem" held.pem
  printf 'name=Bundle system\ngatehost=gate.lumeko.test\ngateurl=https://gate.lumeko.test/bundle\n' > bs1.txt
  rm -f newroot.key newca.key newca.csr newca.ext
  cd - > /dev/null
}

# What the user reads of makebundle's installation on a token of that serial number: the
# details text, as the result dialog shows it and its copy button puts it on the clipboard.
bundledetails() { # serial
  cat <<DETAILS
Серийный номер: $1; F/w: KX310;TLS10;WEB;BS; Номер сборки: 4.2.17

Установка сертификатов:
Сертификат newroot.cms - успешно установлен
Сертификат newca.pem - успешно установлен
Сертификат held.pem - Сертификат был загружен ранее: oбновление не требуется

Установка бизнес-систем:
Список бизнес-систем bs1.txt - успешно установлен
DETAILS
}

# The transcript of the dialogs' test host for that installation: the summary, the details
# as copied, the dialog closed.
bundletranscript() { # serial
  printf 'summary: Установка успешно выполнена!\nclipboard:\n%s\n\nclosed\n' "$(bundledetails "$1")"
}

hexof() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# Whether the token holds a certificate of the given kind (root or ca) with this DER file.
holds() { # kind derfile
  "$PROBE" holdings "$PIN" 1 > "$BED/holdings.out" || fail "reading the token's certificates: $(cat "$BED/holdings.out")"
  grep -q "^$1 [^ ]* $(hexof "$2")\$" "$BED/holdings.out"
}

# Each start the installer asked for ran once and ended (the gateway was already serving).
startsended() { # count
  local n
  for _ in $(seq 100); do
    n=$(grep -c '^started in ' "$BED/starts.log" 2>/dev/null || true)
    [ "${n:-0}" -ge "$1" ] && break
    sleep 0.05
  done
  [ "${n:-0}" -eq "$1" ] || fail "wanted $1 gateway starts, saw ${n:-0}"
  grep -q "^started in $STATE/drive\$" "$BED/starts.log" || fail "the gateway did not start in the drive's root"
  for _ in $(seq 100); do
    [ "$(pgrep -c -x tokengate-headl || true)" -le 1 ] && return 0
    sleep 0.05
  done
  fail "a second gateway is still running"
}

# An X server of the test's own on display :N, which becomes DISPLAY.

# The id of the first window titled exactly TITLE, other than the id EXCEPT. A loaded
# machine can take its time to map a dialog, so the wait is generous (20 s).
window() { # TITLE [EXCEPT]
  local w=""
  for _ in $(seq 400); do
    w=$(xdotool search --name "^$1\$" 2> /dev/null | grep -vx "${2:-none}" | head -1) && [ -n "$w" ] && break
    sleep 0.05
  done
  [ -n "$w" ] || fail "no window \"$1\"; windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr "\n" "|"); X server: $(tail -3 "$BED/xvfb.log" 2>/dev/null | tr "\n" "|")"
  echo "$w"
}

# In certinstaller's main window: the PIN typed, account "1" chosen, and Enter for
# "Выполнить". The account list sits right of its label: a click opens it (and gives it
# the focus), Escape closes it again, and typing "1" chooses that entry as on any list.
runinstall() { # MAIN-WINDOW
  xdotool windowactivate --sync "$1" > /dev/null 2>&1 || true
  xdotool windowfocus --sync "$1" > /dev/null 2>&1 || true
  xdotool type --delay 20 "$PIN"
  xdotool mousemove --window "$1" 240 141 click 1
  sleep 0.3
  xdotool key Escape
  sleep 0.1
  xdotool key 1
  sleep 0.1
  xdotool key Return
}
