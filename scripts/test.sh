#!/usr/bin/env bash
# The README's test command: installs what is missing, builds the sanitizer
# tree with warnings as errors (the benchmark programs too, so that none
# stops compiling unnoticed; they are not run here), and runs every test.
# Each test program runs under tests/runner: an X server of its own where it
# shows windows, and nothing it started is left running. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Includes go down the layer order (quick, so before the long build).
scripts/layers.sh

scripts/deps.sh

build="$root/build/asan"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELORA_SANITIZE=ON -DQUELORA_TESTS=ON \
  -DQUELORA_BENCH=ON -DQUELORA_UNITY=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# Tests build their own folders under here; nothing is written to $HOME.
export QUELORA_TEST_TMP="$build/test-tmp"
rm -rf "$QUELORA_TEST_TMP"; mkdir -p "$QUELORA_TEST_TMP"

cd "$build"
# ctest speaks when a test program ends, and the longest run for minutes: a
# line every minute says which still run, and for how long.
still_running() {
  local ctest
  # (sleep apart from the output: ended with this loop, it would hold a pipe
  # that the output goes into open until it wakes)
  while sleep 60 >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
    ctest=$(pgrep -P $$ -x ctest) || continue
    ps --ppid "$ctest" -o etimes=,args= | awk '
      { name = $NF; sub(".*/", "", name); list = list sep name " " int($1 / 60) " min " $1 % 60 " s"; sep = ", " }
      END { if (list != "") { print "still running: " list; fflush() } }'
  done
}
still_running &
heartbeat=$!
status=0
ctest --output-on-failure -j"$(nproc)" || status=$?
kill "$heartbeat"
[ "$status" -eq 0 ] || exit "$status"

# The fuzz targets (their own clang tree), each run once over its seeds and
# every crash input kept.
"$root/scripts/fuzz.sh" --replay
