#!/usr/bin/env bash
# The README's test command: installs what is missing, builds the sanitizer
# tree with warnings as errors, and runs every test (under Xvfb when there is
# no display). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

build="$root/build/asan"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELORA_SANITIZE=ON -DQUELORA_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd hands back a free display number, so two runs never collide.
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r num <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$num"
fi

# Tests build their own folders under here; nothing is written to $HOME.
export QUELORA_TEST_TMP="$build/test-tmp"
rm -rf "$QUELORA_TEST_TMP"; mkdir -p "$QUELORA_TEST_TMP"

cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600

# The fuzz targets (their own clang tree), each run once over its seeds and
# every crash input kept.
"$root/scripts/fuzz.sh" --replay
