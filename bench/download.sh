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
. bench/loopback.sh
size_mb=${SIZE_MB:-300}
count=${COUNT:-1000}
small_kb=${SMALL_KB:-20}
runs=${RUNS:-3}
build_bench bench_download

# The copies go to memory when it can, so that disk write-back of one run does
# not slow the next one down.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work/out"; fi
trap 'cleanup_loopback; rm -rf "$out"' EXIT

mkdir -p "$work/fixtures/small" "$out/ours" "$out/curl"
head -c $((size_mb * 1024 * 1024)) /dev/urandom >"$work/fixtures/big.bin"
python3 - "$work/fixtures/small" "$count" "$small_kb" <<'PY'
import os, sys
folder, count, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(kb * 1024))
PY
start_standin "$work/fixtures"
files="$base/files"

# The same downloads for both: our list (URL<TAB>FILE) and curl's config.
printf '%s\t%s\n' "$files/big.bin" "$out/ours/big.bin" >"$work/large.ours"
printf 'url = "%s"\noutput = "%s"\n' "$files/big.bin" "$out/curl/big.bin" >"$work/large.curl"
: >"$work/small.ours"; : >"$work/small.curl"
for f in "$work"/fixtures/small/*.bin; do
  name=$(basename "$f")
  printf '%s\t%s\n' "$files/small/$name" "$out/ours/$name" >>"$work/small.ours"
  printf 'url = "%s"\noutput = "%s"\n' "$files/small/$name" "$out/curl/$name" >>"$work/small.curl"
done

# Each run starts from empty folders: a file left by the last run would only be
# resumed.
run_curl() {
  rm -f "$out"/curl/*
  local t0 t1; t0=$(now); curl -sS --fail --cacert "$ca" -K "$work/$kind.curl"; t1=$(now)
  t_curl=$(calc "$t1 - $t0")
}
run_ours() {
  rm -f "$out"/ours/*
  local t0 t1; t0=$(now); QUELORA_CA_FILE="$ca" "$build/bench/bench_download" "$work/$kind.ours" >/dev/null; t1=$(now)
  t_ours=$(calc "$t1 - $t0")
}
declare -A best_curl_all best_ours_all
for kind in large small; do
  echo "$kind:"
  alternate_runs "$runs"
  for who in ours curl; do
    if [ "$kind" = large ]; then
      cmp -s "$out/$who/big.bin" "$work/fixtures/big.bin" || { echo "$who: the copy differs" >&2; exit 1; }
    else
      diff -rq "$out/$who" "$work/fixtures/small" >/dev/null || { echo "$who: the copies differ" >&2; exit 1; }
    fi
  done
  best_curl_all[$kind]=$best_curl
  best_ours_all[$kind]=$best_ours
done

printf '%d MB, one file: curl %.3f s (%.0f MB/s), ours %.3f s (%.0f MB/s), ratio curl/ours %.2f\n' \
  "$size_mb" "${best_curl_all[large]}" "$(calc "$size_mb / ${best_curl_all[large]}")" \
  "${best_ours_all[large]}" "$(calc "$size_mb / ${best_ours_all[large]}")" \
  "$(calc "${best_curl_all[large]} / ${best_ours_all[large]}")"
printf '%d files of %d KB in sequence: curl %.3f s, ours %.3f s, ratio curl/ours %.2f\n' \
  "$count" "$small_kb" "${best_curl_all[small]}" "${best_ours_all[small]}" \
  "$(calc "${best_curl_all[small]} / ${best_ours_all[small]}")"
