# Sourced by scripts/wine-run and scripts/wine-gui: the end of a throwaway Wine prefix.

# Ends every process of the prefix: the server, then any Wine process that outlived it
# (seen: a desktop's explorer.exe), which would otherwise keep the caller's output open and
# make ctest wait for it until the test's time limit. Such a process is found by the
# WINEPREFIX in its environment; this shell is spared.
endprefix() { # prefix
  local prefix=$1 pid
  WINEPREFIX=$prefix wineserver --kill >/dev/null 2>&1 || true
  for pid in $(grep -lzx "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    [ "$pid" = "$$" ] || kill -KILL "$pid" 2>/dev/null || true
  done
}
