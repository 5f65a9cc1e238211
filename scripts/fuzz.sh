#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, ASan and UBSan) in
# build/fuzz, then either fuzzes each of them or replays what is kept.
#
#   scripts/fuzz.sh SECONDS   fuzz every target for SECONDS, up to FUZZ_JOBS
#                             (default: the core count) at once. New inputs go
#                             to build/fuzz/corpus/<target>/, never into the
#                             repository; a crash, leak, time-out or memory
#                             blow-up is copied to tests/fuzz/crashes/<target>/
#                             and makes the script fail.
#   scripts/fuzz.sh --replay  run every target once over its seeds and its
#                             kept crash inputs (scripts/test.sh replays them
#                             in its own tree, built with GCC).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/fuzz"

if [ $# -ne 1 ] || ! [[ "$1" =~ ^([1-9][0-9]*|--replay)$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS | --replay" >&2
  exit 2
fi

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELORA_SANITIZE=ON -DQUELORA_FUZZ=ON -DQUELORA_TESTS=OFF -DQUELORA_WERROR=ON >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

if [ "$1" = --replay ]; then
  cd "$build"
  exec ctest --output-on-failure -j"$(nproc)" --timeout 120
fi

seconds=$1
parallel=${FUZZ_JOBS:-$(nproc)}
# The INI and archive targets write files for every input: a memory file
# system spares the disk.
if [ -z "${QUELORA_TEST_TMP:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then QUELORA_TEST_TMP=/dev/shm/quelora-fuzz.$$; else QUELORA_TEST_TMP="$build/tmp"; fi
fi
export QUELORA_TEST_TMP
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
trap 'rm -rf "$QUELORA_TEST_TMP"' EXIT

targets=()
for source in tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done

fuzz_one() {
  local t=$1
  local found="$build/findings/$t"
  rm -rf "$found"
  mkdir -p "$build/corpus/$t" "$found" "$build/logs"
  local dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  # A libFuzzer that stops on a finding exits non-zero; the findings folder tells.
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$found/" "${dict[@]}" "$build/corpus/$t" "tests/fuzz/corpus/$t" \
    >"$build/logs/$t.log" 2>&1 || true
}

for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
  echo "fuzzing $t for $seconds s"
  fuzz_one "$t" &
done
wait

status=0
printf '%-10s %14s %8s  %s\n' target executions corpus findings
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  findings=()
  for f in "$build/findings/$t"/{crash,leak,timeout,oom}-*; do
    [ -f "$f" ] || continue
    mkdir -p "tests/fuzz/crashes/$t"
    cp "$f" "tests/fuzz/crashes/$t/"
    findings+=("tests/fuzz/crashes/$t/$(basename "$f")")
    status=1
  done
  printf '%-10s %14s %8s  %s\n' "$t" "${runs:-?}" "$(find "$build/corpus/$t" -type f | wc -l)" "${findings[*]:-none}"
done
[ $status -eq 0 ] || echo "findings kept under tests/fuzz/crashes/; logs in $build/logs/" >&2
exit $status
