#!/usr/bin/env bash
# The README's test command: installs what is missing, builds the sanitizer
# tree with warnings as errors (the benchmark programs too, so that none
# stops compiling unnoticed; they are not run here), builds the programs the
# way scripts/install.sh builds them, also with warnings as errors, and runs
# every test; the end-to-end programs run twice, against the sanitizer
# build and against those optimised programs, which are the ones a player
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
# Line tables (-g1) are what the sanitizers' reports need, and a seventh
# quicker to compile than full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELORA_SANITIZE=ON -DQUELORA_TESTS=ON \
  -DQUELORA_BENCH=ON -DQUELORA_UNITY=ON -DQUELORA_WERROR=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j"$(nproc)"

# An optimiser's warning (GCC's array bounds, say) shows only here.
optimised="$root/build/check"
e2e_targets=(test_e2e test_e2ekill test_e2eroad test_e2ea11y quelora_testrun)
scripts/build-release.sh --tree "$optimised" --tests --werror queloraplay update uninstall install_entry \
  "${e2e_targets[@]}"

# Tests build their own folders under here; nothing is written to $HOME.
export QUELORA_TEST_TMP="$build/test-tmp"
rm -rf "$QUELORA_TEST_TMP"; mkdir -p "$QUELORA_TEST_TMP"

# ctest speaks when a test program ends, and the longest run for minutes: a
# line every minute says which still run, and for how long.
still_running() {
  local ctest tree list mark
  # (a ctest between two programs has no children, and ps says so by its
  # status: that must not end the loop)
  set +e
  # (sleep apart from the output: ended with this loop, it would hold a pipe
  # that the output goes into open until it wakes)
  while sleep 60 >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
    list=
    for ctest in $(pgrep -x ctest); do
      tree=$(readlink "/proc/$ctest/cwd") || continue
      case $tree in "$build") mark= ;; "$optimised") mark=" (optimised)" ;; *) continue ;; esac
      list+=$(ps --ppid "$ctest" -o etimes=,args= | awk -v mark="$mark" '
        { name = $NF; sub(".*/", "", name); printf ", %s%s %d min %d s", name, mark, int($1 / 60), $1 % 60 }')
    done
    [ -z "$list" ] || echo "still running: ${list#, }"
  done
}
still_running &
heartbeat=$!
# The optimised end-to-end programs beside the rest, half as many at once.
# The programs mostly wait for windows, Wine and the stand-in, so a machine
# with few processors still runs six at once (four and two). Their lines
# are marked. Neither run starts another program while the load average is
# above that number (the tests wait for windows within limits, and a
# machine that is never idle would meet them).
cpus=$(nproc)
at_once=$((cpus > 4 ? cpus : 4))
(cd "$optimised" && ctest --output-on-failure -j"$((at_once / 2))" --test-load "$at_once" -R '^e2e' 2>&1 |
  sed -u 's/^/optimised: /'
 exit "${PIPESTATUS[0]}") &
optimised_run=$!
status=0
(cd "$build" && ctest --output-on-failure -j"$at_once" --test-load "$at_once") || status=$?
wait "$optimised_run" || status=$?
kill "$heartbeat" 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"
