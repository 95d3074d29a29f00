#!/usr/bin/env bash
# Runs the stand-in tests in a fresh Wine prefix under <build folder>, on a
# private display, and removes the prefix afterwards, whatever the outcome.
# Usage: run.sh <build folder> <with-display.sh> <wine-run.sh> <test program> [args...]
set -uo pipefail
build=$1
shift
WINEPREFIX=$(mktemp -d "$build/wineprefix.XXXXXX")
export WINEPREFIX
trap 'WINEDEBUG=-all wineserver -k 2>/dev/null; WINEDEBUG=-all wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"' EXIT
bash "$@"
