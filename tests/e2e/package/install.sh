#!/usr/bin/env bash
# The package as a user gets it: made by CPack from this build (scripts/package's Release
# build differs only in compiler flags), checked by lintian, installed with apt into a
# throwaway root, and run from there: both programs' --version, then the installed gateway
# serving softtoken's start page. The root is an overlay of the machine's own, so apt
# resolves Depends against the machine's packages and archive cache (the bed has no
# network): a dependency no package meets fails the install. Every write lands in the
# bed's /tmp. The source and build trees are hidden inside it, so
# nothing installed can lean on them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../bedlib.sh"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM # the installed gateway picks offscreen itself
FAIL_LOGS=("$BED/package.log" "$BED/gateway.log" "$BED/token0/softtoken.log")

# Checks after the install are collected, so one run shows every fault at once.
problems=()
problem() { problems+=("$*"); echo "not ok: $*" >&2; }
ok() { echo "ok: $*"; }

# ---- the package ----
pkgdir=$BED/pkg
mkdir -p "$pkgdir"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$pkgdir" > "$BED/package.log" 2>&1 || fail "cpack"
debs=("$pkgdir"/tokengate_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single tokengate_*.deb: ${debs[*]}"
deb=${debs[0]}

# Exactly these files: a program of the test bed or a test that gained an install rule would
# otherwise ship unnoticed, and a missing page or icon as well.
expected="./usr/bin/certinstaller
./usr/bin/tokengate
./usr/share/applications/certinstaller.desktop
./usr/share/applications/tokengate.desktop
./usr/share/doc/tokengate/changelog.gz
./usr/share/doc/tokengate/copyright
./usr/share/icons/hicolor/256x256/apps/tokengate.png
./usr/share/icons/hicolor/48x48/apps/tokengate.png
./usr/share/icons/hicolor/64x64/apps/certinstaller.png
./usr/share/icons/hicolor/scalable/apps/tokengate.svg
./usr/share/man/man1/certinstaller.1.gz
./usr/share/man/man1/tokengate.1.gz
./usr/share/tokengate/autostart/tokengate.desktop"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if [ "$files" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$files") >&2 || true
  fail "the package's files differ from the expected list (< expected, > packaged)"
fi
ok "the package holds the two programs and their files, nothing else"

# Library dependencies are dpkg-shlibdeps' work; the daemon and the platform plugins are ours.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<< "$depends" | sed 's/^ *//; s/[ (].*//')
for want in pcscd qt6-qpa-plugins libpcsclite1 libqt6widgets6 libqt6core6 libstdc++6; do
  grep -qxF "$want" <<< "$names" || fail "Depends lacks $want: $depends"
done
ok "Depends: $depends"

lintian --fail-on error "$deb" > "$BED/lintian.log" 2>&1 || {
  cat "$BED/lintian.log" >&2
  fail "lintian reports errors"
}
ok "lintian: no errors ($(grep -c '^W:' "$BED/lintian.log" || true) warnings)"

# ---- the throwaway root ----
root=$BED/root
mkdir -p "$BED/overlay/upper" "$BED/overlay/work" "$root"
mount -t overlay throwawayroot -o "lowerdir=/,upperdir=$BED/overlay/upper,workdir=$BED/overlay/work" "$root" ||
  fail "cannot mount the overlay root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind /tmp "$root/tmp" # the bed: token drive, browser stub, runtime directory
mkdir -p "$root/run/pcscd"
mount --bind /run/pcscd "$root/run/pcscd"
mount --bind /etc/hosts "$root/etc/hosts"
for tree in "$top" "$BUILD"; do
  [ -d "$root$tree" ] && mount -t tmpfs hidden "$root$tree"
done
[ ! -e "$root$BUILD/softtoken/softtoken" ] || fail "the build tree is visible inside the root"

mkdir -p "$BED/home"
inroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$BED/home" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" BROWSER="$BROWSER" DEBIAN_FRONTEND=noninteractive "$@"
}

# The user's command from the README, without the network.
inroot apt-get install -y --no-install-recommends "$deb" >> "$BED/package.log" 2>&1 ||
  fail "apt-get install into the throwaway root"
[ "$(inroot dpkg-query -W -f='${Status}' tokengate)" = "install ok installed" ] ||
  fail "dpkg in the root does not list tokengate as installed"
[ -x "$BED/overlay/upper/usr/bin/tokengate" ] || fail "the install did not land in the throwaway root"
ok "apt installed the package into the throwaway root"

for program in tokengate certinstaller; do
  missing=$(inroot ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || problem "$program: libraries not found in the root: $missing"
  page=$(inroot man -w "$program" 2>/dev/null || true)
  [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || problem "man -w $program gave '$page'"
done

for program in tokengate certinstaller; do
  set +e
  inroot "$program" --version > "$BED/$program.version" 2> "$BED/$program.version.err"
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    problem "$program --version: exit code $rc ($(head -c 300 "$BED/$program.version.err"))"
  elif ! grep -qE "^$program .*[0-9]" "$BED/$program.version"; then
    problem "$program --version printed no version line: $(head -c 300 "$BED/$program.version")"
  elif [ "$(head -n 1 "$BED/$program.version")" != "$program $(dpkg-deb -f "$deb" Version)" ]; then
    # One version for both programs and their package.
    problem "$program --version says '$(head -n 1 "$BED/$program.version")', the package is $(dpkg-deb -f "$deb" Version)"
  else
    ok "$program --version: $(head -n 1 "$BED/$program.version")"
  fi
done

# ---- the installed gateway against softtoken ----
tokenup
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$BED/home" LANG=C.UTF-8 \
  XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" BROWSER="$BROWSER" \
  /bin/sh -c 'cd "$1" && exec /usr/bin/tokengate' sh "$STATE/drive" >> "$BED/gateway.log" 2>&1 &
GATEWAYPID=$!
waitport 28016 "$GATEWAYPID" "the installed tokengate"
exe=$(readlink "/proc/$GATEWAYPID/exe")
[ "$exe" = "$root/usr/bin/tokengate" ] || fail "the gateway serving is $exe, not the installed one"

body=$(curl --noproxy '*' -sS --max-time 30 -w '\n%{http_code}' "$START" | tr -d '\0') || fail "the start page"
[ "$(tail -n 1 <<< "$body")" = 200 ] || fail "the start page answered $(tail -n 1 <<< "$body")"
grep -q 'value="WEBLOGIN"' <<< "$body" || fail "the start page has no login form"
for _ in $(seq 50); do grep -qxF "$START" "$BED/browser.log" && break; sleep 0.1; done
grep -qxF "$START" "$BED/browser.log" || problem "the installed gateway did not hand the start page to \$BROWSER"
ok "the installed tokengate served the token's start page"

kill -TERM "$GATEWAYPID"
set +e
wait "$GATEWAYPID"
rc=$?
set -e
[ $rc -eq 0 ] || problem "the installed tokengate ended with $rc on SIGTERM"

if [ ${#problems[@]} -gt 0 ]; then
  fail "${#problems[@]} check(s) failed: $(printf '%s; ' "${problems[@]}")"
fi
echo "ok: package_install"
