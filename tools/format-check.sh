#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not laid out as .clang-format says;
# prints what clang-format would change. `make format` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh format

git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format-check: clean" >&2
