#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix whose system DPI is <dpi>, so that
# the system metrics (the large-icon size among them) follow it.
# Usage: at-dpi.sh <dpi> <wine-run.sh> <program> [args...]; WINEPREFIX names the prefix.
set -uo pipefail
dpi=$1 wine_run=$2
shift 2
if ! out=$("$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f 2>&1); then
  echo "at-dpi.sh: the prefix's DPI could not be set to $dpi: $out" >&2
  exit 1
fi
"$wine_run" "$@"
status=$?
# A program that dies before its first line would otherwise fail silently.
[ $status -eq 0 ] || echo "at-dpi.sh: $1 ended with status $status" >&2
exit $status
