#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix and
# Wine's debug output off. WINEPREFIX comes from the caller (CTest sets it).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of the build tree}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # First use: create the prefix once, quietly, under a lock (tests run in parallel).
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 || true; wineserver -w || true; }
  flock -u 9
fi
exec wine "$@"
