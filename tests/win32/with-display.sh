#!/usr/bin/env bash
# Runs a command on a private Xvfb display (Wine needs one for any window),
# then stops the Wine prefix's processes, which stay bound to that display.
# Usage: with-display.sh <command> [args...]; WINEPREFIX names the prefix.
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of these tests}"
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$dir/display" ]; then
  echo "with-display.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
status=$?
WINEDEBUG=-all wineserver -k 2>/dev/null
WINEDEBUG=-all wineserver -w 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
