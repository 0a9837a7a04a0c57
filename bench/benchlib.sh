# Helpers of the benchmark scripts that put themselves into the namespaced test bed.

# Run from the repository as "SCRIPT [BUILD_DIR]": the script starts itself again inside
# scripts/bed with the build (default build/), so nothing on the host is touched. Inside,
# it is called with --inside and goes on.
inbed() { # "$@" of the script
  [ "${1:-}" = --inside ] && return 0
  local top build script
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=$(cd "${1:-$top/build}" && pwd)
  script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
  exec "$top/scripts/bed" --build "$build" -- "$script" --inside
}

# The value of the "key value" line with this key in the file.
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# a / b to three places, or n/a when b is not a positive figure.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
