#!/usr/bin/env bash
# Download over loopback: the client's DownloadToFile against the curl command,
# from the same stand-in server, both verifying TLS against the test CA.
# Prints the best of RUNS for each and the ratio curl time / our time
# (1.0 = as fast as curl; the goal is at least 0.95).
#   SIZE_MB=300 RUNS=3 bench/download.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${SIZE_MB:-300}
runs=${RUNS:-3}
build="$root/build/bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_download >/dev/null

work=$(mktemp -d)
# The copies go to memory when it can, so that disk write-back of one run does
# not slow the next one down.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work"; fi
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$out"
}
trap cleanup EXIT

mkdir -p "$work/fixtures"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/fixtures/big.bin"

python3 -B tools/standin/server.py --port 0 --fixtures "$work/fixtures" >"$work/ports" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["primary"])' "$work/ports")
url="https://localhost:$port/files/big.bin"
ca="$root/tools/standin/certs/ca.pem"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best_curl=""; best_ours=""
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
for i in $(seq "$runs"); do
  # Alternate which one goes first.
  if ((i % 2)); then run_curl; run_ours; else run_ours; run_curl; fi
  printf 'run %d: curl %.3f s, ours %.3f s\n' "$i" "$t_curl" "$t_ours"
  if [ -z "$best_curl" ] || [ "$(calc "$t_curl < $best_curl")" = 1 ]; then best_curl=$t_curl; fi
  if [ -z "$best_ours" ] || [ "$(calc "$t_ours < $best_ours")" = 1 ]; then best_ours=$t_ours; fi
done

cmp -s "$out/curl.bin" "$work/fixtures/big.bin" || { echo "curl's copy differs" >&2; exit 1; }
cmp -s "$out/ours.bin" "$work/fixtures/big.bin" || { echo "our copy differs" >&2; exit 1; }

printf '%d MB over loopback TLS: curl %.3f s (%.0f MB/s), ours %.3f s (%.0f MB/s), ratio curl/ours %.2f\n' \
  "$size_mb" "$best_curl" "$(calc "$size_mb / $best_curl")" \
  "$best_ours" "$(calc "$size_mb / $best_ours")" "$(calc "$best_curl / $best_ours")"
