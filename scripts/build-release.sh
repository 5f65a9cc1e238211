#!/usr/bin/env bash
# Builds the programs a player runs, in the one configuration that
# scripts/install.sh, scripts/package.sh and scripts/demo.sh share (so that
# none of them rebuilds what another built), and that scripts/test.sh checks
# in a tree of its own with warnings as errors.
#
#   scripts/build-release.sh [--tree DIR] [--tests] [--werror] [TARGET...]
#
# DIR defaults to build/release; --tests also configures the test programs
# (the demo's road is one); no TARGET builds everything configured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree="$root/build/release" tests=OFF werror=OFF
while [ $# -gt 0 ]; do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --tests) tests=ON; shift ;;
    --werror) werror=ON; shift ;;
    *) break ;;
  esac
done
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELORA_UNITY=ON \
  -DQUELORA_TESTS="$tests" -DQUELORA_WERROR="$werror" >/dev/null
cmake --build "$tree" -j"$(nproc)" ${1:+--target "$@"}
