#!/usr/bin/env bash
# Builds the Linux program and runs it. With a display it simply runs. With
# none it runs under Xvfb: once the window's first load has ended it saves a
# screenshot (build/linux/screenshot.png), closes the window the way a user
# would, and ends with the program's exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target velmora-workbay velmora-xdriver

program=build/linux/velmora-workbay
xdriver=build/linux/tools/bin/velmora-xdriver
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
echo "run.sh: no display; running under Xvfb on $DISPLAY"

# GLib prints the shell's debug channel (finished loads) on stdout.
G_MESSAGES_DEBUG=velmora-workbay "$program" >"$work/out" 2>"$work/err" &
app=$!
for _ in $(seq 600); do
  grep -q 'load finished:' "$work/out" 2>/dev/null && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if grep -q 'load finished:' "$work/out"; then
  sleep 1  # let the page paint
  "$xdriver" screenshot "$app" build/linux/screenshot.png &&
    echo "run.sh: first load ended; screenshot in build/linux/screenshot.png"
  "$xdriver" close "$app"
else
  echo "run.sh: the first load did not end within 60 s" >&2
  kill "$app" 2>/dev/null || true
fi
status=0
wait "$app" || status=$?
app=
cat "$work/err" >&2
echo "run.sh: velmora-workbay exited with status $status"
exit "$status"
