#!/usr/bin/env bash
# The local add-on page on a large game: 500 add-on folders scanned and
# matched with a catalogue of 5,000 (warm and cold page cache), the
# catalogue parsed, and all 500 checked through the check queue, by
# bench_localplugins (Release, build/bench); beside it the tool a user would
# otherwise run to read the installed versions, grep over every .toc file,
# timed the same way (best of ROUNDS, the .toc files dropped from the page
# cache before each cold run). Prints both and the ratio grep / ours.
#   ROUNDS=20 bench/localplugins.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/bench"
rounds=${ROUNDS:-20}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_localplugins -j4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_localplugins" "$work" "$rounds" | tee "$work/ours.txt"
addons="$work/World of Warcraft/_retail_/Interface/AddOns"

# grep reads each add-on's version line, as the scan does.
best() {  # best() COLD: the best wall time of grep in ms
  local best=""
  for _ in $(seq "$rounds"); do
    if [ "$1" = cold ]; then
      python3 - "$addons" <<'PY'
import os, sys
for d, _, files in os.walk(sys.argv[1]):
    for f in files:
        fd = os.open(os.path.join(d, f), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
    fi
    local t0 t1
    t0=$(date +%s%N)
    grep -i -m1 -H '## version:' "$addons"/*/*.toc >/dev/null
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}
warm=$(best warm)
cold=$(best cold)
ours_warm=$(sed -n 's/.*match, warm: \([0-9.]*\) ms/\1/p' "$work/ours.txt")
ours_cold=$(sed -n 's/.*match, cold: \([0-9.]*\) ms/\1/p' "$work/ours.txt")
echo "grep over the .toc files, warm: $warm ms (grep / ours: $(awk -v a="$warm" -v b="$ours_warm" 'BEGIN { printf "%.2f", a / b }'))"
echo "grep over the .toc files, cold: $cold ms (grep / ours: $(awk -v a="$cold" -v b="$ours_cold" 'BEGIN { printf "%.2f", a / b }'))"
