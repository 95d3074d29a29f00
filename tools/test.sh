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

# The tests run with a home folder of their own, empty, and must leave it
# so: whatever a test would write in the user's home shows up here.
test_home=$PWD/build/test-home
rm -rf "$test_home"
mkdir -p "$test_home"
in_test_home() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$test_home" "$@"
}
home_left_clean() {
  local left
  left=$(find "$test_home" -mindepth 1)
  [ -z "$left" ] && return 0
  printf 'test.sh: the tests left this in their home folder:\n%s\n' "$left" >&2
  return 1
}

linux_status=0
in_test_home ctest --preset linux -j "$(nproc)" || linux_status=$?
home_left_clean || linux_status=1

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
  windows_tests=0
  in_test_home ctest --preset windows -j "$((2 * $(nproc)))" || windows_tests=$?
  home_left_clean || windows_tests=1
  exit "$windows_tests"
else
  echo "Windows tests NOT run: Wine runs x86-64 Windows programs only on an x86-64 machine, and this one is $(uname -m)."
fi
