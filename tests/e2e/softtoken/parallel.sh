#!/usr/bin/env bash
# Two beds side by side, each with its own pcscd, card and fixed vpcd port, run the link
# test at the same time; neither may see the other's card.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bed="$here/../../../scripts/bed"
"$bed" --build "$BUILD" -- "$here/link.sh" > "$BED/a.out" 2>&1 &
a=$!
"$bed" --build "$BUILD" -- "$here/link.sh" > "$BED/b.out" 2>&1 &
b=$!
sa=0; sb=0
wait $a || sa=$?
wait $b || sb=$?
cat "$BED/a.out" "$BED/b.out"
[ $sa -eq 0 ] && [ $sb -eq 0 ]
