#!/usr/bin/env bash
# Runs every Google Benchmark built by the bench preset.
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in $(find build/bench -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
