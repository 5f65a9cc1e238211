#!/usr/bin/env bash
# Downloads over loopback TLS: the client's DownloadToFile against the curl
# command, from one stand-in server, both verifying the server against the
# test CA (QUELORA_CA_FILE for ours, --cacert for curl; both also trust the
# system's CA folder).
#   large: one file of SIZE_MB (default 300);
#   small: COUNT files of SMALL_KB (default 1000 of 20 KB) one after the other:
#          ours with one CHttpClient per file, curl as one process given every
#          URL (which keeps its one connection).
# Each run times whole processes and alternates which goes first. Prints the
# best of RUNS (default 3) for each and the ratio curl time / our time (above
# 1: we are faster). Goals: large at least 1.0, small at least 0.67 (within
# 1.5 times curl's time).
#   SIZE_MB=300 COUNT=1000 SMALL_KB=20 RUNS=3 bench/download.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${SIZE_MB:-300}
count=${COUNT:-1000}
small_kb=${SMALL_KB:-20}
runs=${RUNS:-3}
build="$root/build/bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_download >/dev/null

work=$(mktemp -d)
# The copies go to memory when it can, so that disk write-back of one run does
# not slow the next one down.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work/out"; fi
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$out"
}
trap cleanup EXIT

mkdir -p "$work/fixtures/small" "$out/ours" "$out/curl"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/fixtures/big.bin"
python3 - "$work/fixtures/small" "$count" "$small_kb" <<'EOF'
import os, sys
folder, count, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(kb * 1024))
EOF

python3 -B tools/standin/server.py --port 0 --fixtures "$work/fixtures" >"$work/ports" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["primary"])' "$work/ports")
base="https://localhost:$port/files"
ca="$root/tools/standin/certs/ca.pem"

# The same downloads for both: our list (URL<TAB>FILE) and curl's config.
for kind in large small; do
  : >"$work/$kind.ours"; : >"$work/$kind.curl"
done
printf '%s\t%s\n' "$base/big.bin" "$out/ours/big.bin" >"$work/large.ours"
printf 'url = "%s"\noutput = "%s"\n' "$base/big.bin" "$out/curl/big.bin" >"$work/large.curl"
for f in "$work"/fixtures/small/*.bin; do
  name=$(basename "$f")
  printf '%s\t%s\n' "$base/small/$name" "$out/ours/$name" >>"$work/small.ours"
  printf 'url = "%s"\noutput = "%s"\n' "$base/small/$name" "$out/curl/$name" >>"$work/small.curl"
done

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
run_curl() {
  local t0 t1; t0=$(now); curl -sS --fail --cacert "$ca" -K "$work/$1.curl"; t1=$(now)
  t_curl=$(calc "$t1 - $t0")
}
run_ours() {
  local t0 t1; t0=$(now); QUELORA_CA_FILE="$ca" "$build/bench/bench_download" "$work/$1.ours" >/dev/null; t1=$(now)
  t_ours=$(calc "$t1 - $t0")
}
bench() {
  local kind=$1 best_curl="" best_ours=""
  for i in $(seq "$runs"); do
    rm -f "$out"/ours/* "$out"/curl/*
    if ((i % 2)); then run_curl "$kind"; run_ours "$kind"; else run_ours "$kind"; run_curl "$kind"; fi
    printf '%s run %d: curl %.3f s, ours %.3f s\n' "$kind" "$i" "$t_curl" "$t_ours"
    if [ -z "$best_curl" ] || [ "$(calc "$t_curl < $best_curl")" = 1 ]; then best_curl=$t_curl; fi
    if [ -z "$best_ours" ] || [ "$(calc "$t_ours < $best_ours")" = 1 ]; then best_ours=$t_ours; fi
  done
  for who in ours curl; do
    if [ "$kind" = large ]; then
      cmp -s "$out/$who/big.bin" "$work/fixtures/big.bin" || { echo "$who: the copy differs" >&2; exit 1; }
    else
      diff -rq "$out/$who" "$work/fixtures/small" >/dev/null || { echo "$who: the copies differ" >&2; exit 1; }
    fi
  done
  best_curl_all[$kind]=$best_curl
  best_ours_all[$kind]=$best_ours
}
declare -A best_curl_all best_ours_all
bench large
bench small

printf '%d MB, one file: curl %.3f s (%.0f MB/s), ours %.3f s (%.0f MB/s), ratio curl/ours %.2f\n' \
  "$size_mb" "${best_curl_all[large]}" "$(calc "$size_mb / ${best_curl_all[large]}")" \
  "${best_ours_all[large]}" "$(calc "$size_mb / ${best_ours_all[large]}")" \
  "$(calc "${best_curl_all[large]} / ${best_ours_all[large]}")"
printf '%d files of %d KB in sequence: curl %.3f s, ours %.3f s, ratio curl/ours %.2f\n' \
  "$count" "$small_kb" "${best_curl_all[small]}" "${best_ours_all[small]}" \
  "$(calc "${best_curl_all[small]} / ${best_ours_all[small]}")"
