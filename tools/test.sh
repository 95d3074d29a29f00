#!/usr/bin/env bash
# Builds and runs every test: natively, then the Windows build under Wine.
# The Windows tree builds at low priority while the Linux tests run: they
# spend much of their time waiting on the engine and the X server, and the
# build takes what they leave, so a small machine is kept busy without the
# tests being starved.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test

# Layout first: a formatting slip fails at once, before any build.
tools/format-check.sh

cmake --preset linux >/dev/null
cmake --build --preset linux

run_wine=0
[ "$(uname -m)" = x86_64 ] && run_wine=1
cmake --preset windows >/dev/null
log=build/windows/build.log
# The Wine prefix is booted meanwhile too (tools/wine-run.sh --prepare).
setsid nice -n 15 bash -c '
  set -e
  if [ "$1" = 1 ]; then WINEPREFIX=$PWD/build/windows/wineprefix tools/wine-run.sh --prepare & fi
  cmake --build --preset windows
  wait' - "$run_wine" >"$log" 2>&1 &
windows_build=$!
# Nothing is left running behind an early end.
trap 'kill -- "-$windows_build" 2>/dev/null || true' EXIT

linux_status=0
ctest --preset linux -j "$(nproc)" || linux_status=$?

windows_status=0
wait "$windows_build" || windows_status=$?
trap - EXIT
cat "$log"
if [ "$windows_status" -ne 0 ]; then
  echo "test.sh: the Windows build failed (status $windows_status)" >&2
  exit "$windows_status"
fi
[ "$linux_status" -eq 0 ] || { echo "test.sh: Linux tests failed" >&2; exit "$linux_status"; }

if [ "$run_wine" = 1 ]; then
  # Twice as many at once as there are cores: the Wine tests spend most of
  # their time waiting (four at once keep two cores a third busy).
  ctest --preset windows -j "$((2 * $(nproc)))"
else
  echo "Windows tests NOT run: Wine runs x86-64 Windows programs only on an x86-64 machine, and this one is $(uname -m)."
fi
