#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix and
# Wine's debug output off. WINEPREFIX comes from the caller (CTest sets it).
# With --prepare it only makes the prefix, ahead of the tests.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of the build tree}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# The build tree holding `dir` (the folder with CMakeCache.txt), if any.
build_tree() {
  local d=$1
  while [ "$d" != / ] && [ -n "$d" ]; do
    [ -f "$d/CMakeCache.txt" ] && { printf '%s\n' "$d"; return; }
    d=$(dirname "$d")
  done
}

# Creating a prefix costs Wine about ten seconds; copying one, a fraction of
# a second. So a build tree boots one template and each prefix starts as a
# copy of it. Every step is under a lock: tests run in parallel.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    tree=$(build_tree "$(cd "$WINEPREFIX/.." && pwd)")
    template=${tree:+$tree/wineprefix-template}
    if [ -n "$template" ] && [ "$template" != "$WINEPREFIX" ]; then
      exec 8>"$template.lock"
      flock 8
      if [ ! -f "$template/system.reg" ]; then
        rm -rf "$template"
        mkdir -p "$template"
        WINEPREFIX=$template wineboot -i >/dev/null 2>&1 || true
        WINEPREFIX=$template wineserver -w || true
      fi
      flock -u 8
      cp -a "$template/." "$WINEPREFIX/"
    else
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  fi
  flock -u 9
fi
[ "${1:-}" = --prepare ] && exit 0
exec wine "$@"
