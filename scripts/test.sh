#!/usr/bin/env bash
# The README's test command: installs what is missing, builds the sanitizer
# tree with warnings as errors (the benchmark programs too, so that none
# stops compiling unnoticed; they are not run here), builds the programs the
# way scripts/install.sh builds them, also with warnings as errors, and runs
# every test; the end-to-end tests run twice, against the sanitizer build's
# programs and against those optimised ones, which are the ones a player
# gets. Each test program runs under tests/runner: an X server of its own
# where it shows windows, and nothing it started is left running. Safe to
# run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Includes go down the layer order (quick, so before the long build).
scripts/layers.sh

scripts/deps.sh

build="$root/build/asan"
optimised="$root/build/check"
# Line tables (-g1) are what the sanitizers' reports need, and a seventh
# quicker to compile than full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELORA_SANITIZE=ON -DQUELORA_TESTS=ON \
  -DQUELORA_BENCH=ON -DQUELORA_UNITY=ON -DQUELORA_WERROR=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQUELORA_OPTIMISED_PROGRAMS="$optimised" >/dev/null
cmake --build "$build" -j"$(nproc)"

# The programs as scripts/install.sh builds them, where an optimiser's
# warning (GCC's array bounds, say) shows; the end-to-end tests run against
# them too. (The test optimised_build builds them again, which here finds
# nothing to do: it keeps a ctest run by hand from testing old programs.
# Built beside the first tests instead, the build and the load it makes held
# those back, and it saved no time on two cores.)
scripts/build-release.sh --tree "$optimised" --werror queloraplay update uninstall install_entry

# Tests build their own folders under here; nothing is written to $HOME.
export QUELORA_TEST_TMP="$build/test-tmp"
rm -rf "$QUELORA_TEST_TMP"; mkdir -p "$QUELORA_TEST_TMP"

# ctest speaks when a test program ends, and the longest run for minutes: a
# line every minute says which still run, and for how long.
still_running() {
  local ctest list
  # (a ctest between two programs has no children, and ps says so by its
  # status: that must not end the loop)
  set +e
  # (sleep apart from the output: ended with this loop, it would hold a pipe
  # that the output goes into open until it wakes)
  while sleep 60 >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
    list=
    for ctest in $(pgrep -x ctest); do
      [ "$(readlink "/proc/$ctest/cwd")" = "$build" ] || continue
      list+=$(ps --ppid "$ctest" -o pid=,etimes=,args= | while read -r pid seconds args; do
        mark=
        grep -qz '^QUELORA_PROGRAMS=' "/proc/$pid/environ" 2>/dev/null && mark=" (optimised)"
        printf ', %s%s %d min %d s' "${args##*/}" "$mark" $((seconds / 60)) $((seconds % 60))
      done)
    done
    [ -z "$list" ] || echo "still running: ${list#, }"
  done
}
still_running &
heartbeat=$!
# The programs mostly wait for windows, Wine and the stand-in, so a machine
# with few processors still runs six at once. None is started while the
# load average is above six, or the number of processors where there are
# more (the tests wait for windows within limits, and a machine that is
# never idle would meet them: on eight, holding back at twelve, some did).
cpus=$(nproc)
at_once=$((cpus > 4 ? cpus * 3 / 2 : 6))
load=$((cpus > 6 ? cpus : 6))
status=0
(cd "$build" && ctest --output-on-failure -j"$at_once" --test-load "$load") || status=$?
kill "$heartbeat" 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"
