#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time: FUZZ_SECONDS each (default 60). Corpora stay in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seconds=${FUZZ_SECONDS:-60}
status=0
for fuzzer in $(find build/fuzz -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  # Seeds and a dictionary live beside the fuzzer's source: tests/<area>/.
  # The corpus comes first: libFuzzer writes new inputs into the first folder.
  source_dir=$(dirname "${fuzzer#build/fuzz/}")
  dict=()
  seeds=()
  [ -f "$source_dir/$name.dict" ] && dict=("-dict=$source_dir/$name.dict")
  [ -d "$source_dir/seeds" ] && seeds=("$source_dir/seeds")
  echo "== $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" "$corpus" "${seeds[@]}" || status=1
done
exit $status
