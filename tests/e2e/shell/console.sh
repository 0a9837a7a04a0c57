#!/usr/bin/env bash
# Both programs on a terminal: --help and --version print and end without starting anything;
# tokengate --diagnose tells what a support person needs (never the proxy's password or a
# PIN) without a token, with one, beside a running gateway and with the port held by
# another program, and its exit code says whether the token is usable.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
INSTALLER="$BUILD/installer/app/qt/certinstaller"

# run NAME RC program args...: standard output in $BED/run.out, nothing on standard error.
run() {
  local name=$1 want=$2 rc
  shift 2
  set +e
  "$@" > "$BED/run.out" 2> "$BED/run.err"
  rc=$?
  set -e
  [ $rc = "$want" ] || fail "$name: exit code $rc, expected $want: $(cat "$BED/run.err")"
  [ ! -s "$BED/run.err" ] || fail "$name: standard error: $(cat "$BED/run.err")"
  iconv -f UTF-8 -t UTF-8 "$BED/run.out" > /dev/null || fail "$name: output is not UTF-8"
}
has() { grep -qF -- "$2" "$BED/run.out" || fail "$1: no '$2' in: $(cat "$BED/run.out")"; }
hasnot() { ! grep -qF -- "$2" "$BED/run.out" || fail "$1: '$2' in: $(cat "$BED/run.out")"; }

# No display is set here: these are not starts and need none.
run "tokengate --help" 0 "$GATEWAY" --help
has "tokengate --help" "Использование: tokengate"
has "tokengate --help" "--diagnose"
for spelling in -h -? /?; do
  run "tokengate $spelling" 0 "$GATEWAY" "$spelling"
  has "tokengate $spelling" "Использование: tokengate"
done
run "tokengate --version" 0 "$GATEWAY" --version
has "tokengate --version" "tokengate "
gatewayversion=$(head -n 1 "$BED/run.out" | cut -d' ' -f2)
run "certinstaller --help" 0 "$INSTALLER" --help
has "certinstaller --help" "Использование: certinstaller"
run "certinstaller --version" 0 "$INSTALLER" --version
has "certinstaller --version" "certinstaller $gatewayversion"
portclosed || fail "an option started serving"
echo "ok: --help and --version of both programs"

run "diagnose without a token" 1 "$GATEWAY" --diagnose
has "without a token" "$READER0: карты нет"
has "without a token" "токен подключён: нет"
has "without a token" "порт 127.0.0.1:28016: свободен"
has "without a token" "токен пригоден к работе: нет"
has "without a token" "  - токен не найден: подключите токен"
echo "ok: --diagnose without a token"

# A mistyped switch is named before the normal start, which here ends for want of a token.
set +e
"$GATEWAY" --silent > "$BED/run.out" 2> "$BED/run.err"
rc=$?
set -e
[ $rc = 1 ] || fail "--silent without a token: exit code $rc, expected 1"
head -n 1 "$BED/run.err" | grep -qF 'неизвестный параметр "--silent"' ||
  fail "--silent: the first line of standard error does not name it: $(cat "$BED/run.err")"
grep -qF "$NO_TOKEN" "$BED/run.err" || fail "--silent: no normal start after the note: $(cat "$BED/run.err")"
echo "ok: an unknown option is named, then the normal start"

PIN=654321
tokenup "127.0.0.1:3128;proxyuser:proxysecret" > /dev/null
run "diagnose with a token" 0 "$GATEWAY" --diagnose
has "with a token" "$READER0: карта есть <- токен"
has "with a token" "$READER1: карты нет"
has "with a token" "INS_PING: ответ 0 (токен отвечает)"
has "with a token" "шлюз (gate): gate.lumeko.test"
has "with a token" "HTTPS прокси: 127.0.0.1:3128 (с логином)"
has "with a token" "блокировка единственного запуска: свободна"
has "with a token" "токен пригоден к работе: да"
has "with a token" "  - ничего: запустите tokengate"
for secret in proxysecret proxyuser "$PIN"; do hasnot "with a token" "$secret"; done
echo "ok: --diagnose with a token, no secret in it"

(cd "$STATE/drive" && exec "$GATEWAY" /silent) > "$BED/gateway.out" 2>&1 &
gw=$!
waitfor 15 portopen || fail "the gateway never listened"
run "diagnose beside a gateway" 0 "$GATEWAY" --diagnose
has "beside a gateway" "занят программой tokengate (pid $gw, это шлюз)"
has "beside a gateway" "блокировка единственного запуска: занята"
has "beside a gateway" "  - шлюз уже запущен и занимает порт 28016"
curl --noproxy '*' -s -m 10 -o /dev/null "$START" || fail "the gateway does not serve after a diagnosis beside it"
kill -TERM $gw
wait $gw || fail "the gateway ended with $?"
echo "ok: --diagnose beside a running gateway"

holdport
run "diagnose, port held" 0 "$GATEWAY" --diagnose
has "port held" "занят программой python3 (pid $holder, это не шлюз)"
has "port held" "занят другой программой (она названа выше)"
kill $holder
wait $holder 2> /dev/null || true
echo "ok: --diagnose with the port held by another program"
echo "console ok"
