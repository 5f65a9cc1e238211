#!/usr/bin/env bash
# Download over loopback: the client's DownloadToFile against the curl command,
# from the same stand-in server, both verifying TLS against the test CA.
# Prints the best of RUNS for each and the ratio curl time / our time
# (1.0 = as fast as curl; the goal is at least 0.95).
#   SIZE_MB=300 RUNS=3 bench/download.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
size_mb=${SIZE_MB:-300}
runs=${RUNS:-3}
build_bench bench_download

# The copies go to memory when it can, so that disk write-back of one run does
# not slow the next one down.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work"; fi
trap 'cleanup_loopback; rm -rf "$out"' EXIT

mkdir -p "$work/fixtures"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/fixtures/big.bin"
start_standin "$work/fixtures"
url="$base/files/big.bin"

run_curl() {
  rm -f "$out/curl.bin"
  local t0 t1; t0=$(now); curl -sS --fail --cacert "$ca" -o "$out/curl.bin" "$url"; t1=$(now)
  t_curl=$(calc "$t1 - $t0")
}
run_ours() {
  rm -f "$out/ours.bin"
  local t0 t1; t0=$(now); QUELORA_CA_FILE="$ca" "$build/bench/bench_download" "$url" "$out/ours.bin" >/dev/null; t1=$(now)
  t_ours=$(calc "$t1 - $t0")
}
alternate_runs "$runs"

cmp -s "$out/curl.bin" "$work/fixtures/big.bin" || { echo "curl's copy differs" >&2; exit 1; }
cmp -s "$out/ours.bin" "$work/fixtures/big.bin" || { echo "our copy differs" >&2; exit 1; }

printf '%d MB over loopback TLS: curl %.3f s (%.0f MB/s), ours %.3f s (%.0f MB/s), ratio curl/ours %.2f\n' \
  "$size_mb" "$best_curl" "$(calc "$size_mb / $best_curl")" \
  "$best_ours" "$(calc "$size_mb / $best_ours")" "$(calc "$best_curl / $best_ours")"
