#!/usr/bin/env bash
# Builds and runs every test: natively, then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test

cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux -j "$(nproc)"

cmake --preset windows >/dev/null
cmake --build --preset windows
if [ "$(uname -m)" = x86_64 ]; then
  ctest --preset windows -j "$(nproc)"
else
  echo "Windows tests NOT run: Wine runs x86-64 Windows programs only on an x86-64 machine, and this one is $(uname -m)."
fi
