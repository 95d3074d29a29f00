#!/usr/bin/env bash
# Runs a Windows program in a Wine prefix whose system DPI is <dpi>, so that
# the system metrics (the large-icon size among them) follow it.
# Usage: at-dpi.sh <dpi> <wine-run.sh> <program> [args...]; WINEPREFIX names the prefix.
set -euo pipefail
dpi=$1 wine_run=$2
shift 2
"$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
exec "$wine_run" "$@"
