#!/usr/bin/env bash
# Times our MD5 of a 1 GiB file against md5sum and prints the ratio
# md5sum time / our time (1.0 or more: ours is at least as fast).
# Usage: bench/md5.sh [runs]   (default 5; the file is read once first so both
# read it from the page cache)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON >/dev/null
cmake --build "$build" --target bench_md5 >/dev/null
bin=$build/bench/bench_md5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/one-gib.bin
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$file"

ours=$("$bin" "$file" | cut -c1-32)
theirs=$(md5sum "$file" | cut -c1-32)
if [[ "$ours" != "$theirs" ]]; then
    echo "digests differ: ours $ours, md5sum $theirs" >&2
    exit 1
fi

# Seconds of one run of a command, to the nanosecond.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( end - start ))"
}

ours_ns=()
theirs_ns=()
for ((i = 0; i < runs; i++)); do
    # Alternate so that a drift in the machine's speed touches both alike.
    ours_ns+=("$(seconds "$bin" "$file")")
    theirs_ns+=("$(seconds md5sum "$file")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
o=$(median "${ours_ns[@]}")
t=$(median "${theirs_ns[@]}")
awk -v o="$o" -v t="$t" -v n="$runs" 'BEGIN {
    printf "1 GiB, median of %d runs: ours %.3f s (%.0f MB/s), md5sum %.3f s (%.0f MB/s)\n",
        n, o / 1e9, 1073.741824 / (o / 1e9), t / 1e9, 1073.741824 / (t / 1e9)
    printf "ratio md5sum/ours: %.3f\n", t / o
}'
