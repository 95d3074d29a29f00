#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time: FUZZ_SECONDS each (default 300), FUZZ_JOBS of them at once
# (default 4). Corpora and crash files stay in the build tree
# (FUZZ_BUILD_DIR, default build/fuzz); a fuzzer's log is printed when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh fuzz
build=${FUZZ_BUILD_DIR:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build"
seconds=${FUZZ_SECONDS:-300}
jobs=${FUZZ_JOBS:-4}
logs=$build/fuzz-logs
mkdir -p "$logs"
status=0

run_one() {
  local fuzzer=$1 name source_dir corpus artifacts
  name=$(basename "$fuzzer")
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  # Seeds and a dictionary live beside the fuzzer's source: tests/<area>/,
  # seeds in seeds/<fuzzer>/ where an area has several fuzzers, else seeds/.
  # The corpus comes first: libFuzzer writes new inputs into the first folder.
  # Mended findings (crashes/<fuzzer>/, which make test replays) are seeds
  # too; one not mended yet (crashes/<fuzzer>.open/) is not, or the fuzzer
  # would stop on it at once.
  source_dir=$(dirname "${fuzzer#"$build"/}")
  local dict=() seeds=()
  [ -f "$source_dir/$name.dict" ] && dict=("-dict=$source_dir/$name.dict")
  if [ -d "$source_dir/seeds/$name" ]; then
    seeds=("$source_dir/seeds/$name")
  elif [ -d "$source_dir/seeds" ]; then
    seeds=("$source_dir/seeds")
  fi
  [ -d "$source_dir/crashes/$name" ] && seeds+=("$source_dir/crashes/$name")
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "${dict[@]}" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
}

pids=()
names=()
finish() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "== ${names[$i]}: ok"
  else
    echo "== ${names[$i]}: FAILED (crash input in $build/artifacts/${names[$i]}/; once mended," \
      "keep it in crashes/${names[$i]}/ beside the fuzzer's source, where make test replays it)"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$logs/${names[$i]}.log" || true
  grep -E -A20 '^==[0-9]+==ERROR|^SUMMARY' "$logs/${names[$i]}.log" || true
}

# Every fuzzer the build defines (fuzzers.txt, written by CMake), each found
# where CMake built it: one that is missing fails the run.
fuzzers=()
while IFS= read -r name; do
  [ -n "$name" ] || continue
  path=$(find "$build" -type f -name "$name" -perm -u+x | head -n1)
  if [ -z "$path" ]; then
    echo "== $name: NOT BUILT"
    status=1
    continue
  fi
  fuzzers+=("$path")
done <"$build/fuzzers.txt"
echo "== ${#fuzzers[@]} fuzzers, ${seconds}s each, $jobs at a time"
next_done=0
for fuzzer in "${fuzzers[@]}"; do
  if [ $((${#pids[@]} - next_done)) -ge "$jobs" ]; then
    finish "$next_done"
    next_done=$((next_done + 1))
  fi
  run_one "$fuzzer" &
  pids+=($!)
  names+=("$(basename "$fuzzer")")
done
while [ "$next_done" -lt "${#pids[@]}" ]; do
  finish "$next_done"
  next_done=$((next_done + 1))
done
exit $status
