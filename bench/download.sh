#!/usr/bin/env bash
# Downloads over loopback TLS: the client's DownloadToFile against the curl
# command, from one stand-in server, both verifying the server against the
# test CA (QUELORA_CA_FILE for ours, --cacert for curl; both also trust the
# system's CA folder), both writing into one folder on disk (TMPDIR).
#   large: one file of SIZE_MB (default 300);
#   small: COUNT files of SMALL_KB (default 1000 of 20 KB) one after the other:
#          ours with one CHttpClient per file, curl as one process given every
#          URL (which keeps its one connection).
# Each run times whole processes and alternates which goes first. Prints the
# median and best of RUNS (default 9) for each and the ratio of the medians,
# curl time / our time (above 1: we are faster). Goals: large at least 1.0,
# small at least 0.67 (within 1.5 times curl's time). BEFORE=<another
# bench_download> runs that build beside ours.
#   SIZE_MB=300 COUNT=1000 SMALL_KB=20 RUNS=9 bench/download.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
size_mb=${SIZE_MB:-300}
count=${COUNT:-1000}
small_kb=${SMALL_KB:-20}
runs=${RUNS:-9}
build_bench bench_download

# Both write to disk, where a user's downloads go; each run starts after the
# last one's writes reached the disk (sync).
out="$work/out"
mkdir -p "$work/fixtures/small" "$out/ours" "$out/curl" "$out/before"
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
printf '%s\t%s\n' "$files/big.bin" "$out/before/big.bin" >"$work/large.before"
printf 'url = "%s"\noutput = "%s"\n' "$files/big.bin" "$out/curl/big.bin" >"$work/large.curl"
: >"$work/small.ours"; : >"$work/small.curl"; : >"$work/small.before"
for f in "$work"/fixtures/small/*.bin; do
  name=$(basename "$f")
  printf '%s\t%s\n' "$files/small/$name" "$out/ours/$name" >>"$work/small.ours"
  printf '%s\t%s\n' "$files/small/$name" "$out/before/$name" >>"$work/small.before"
  printf 'url = "%s"\noutput = "%s"\n' "$files/small/$name" "$out/curl/$name" >>"$work/small.curl"
done

# Each run starts from empty folders: a file left by the last run would only be
# resumed.
run_curl() {
  rm -f "$out"/curl/*; sync
  local t0 t1; t0=$(now); curl -sS --fail --cacert "$ca" -K "$work/$kind.curl"; t1=$(now)
  t_curl=$(calc "$t1 - $t0")
}
run_ours() {
  rm -f "$out"/ours/*; sync
  local t0 t1; t0=$(now); QUELORA_CA_FILE="$ca" "$build/bench/bench_download" "$work/$kind.ours" >/dev/null; t1=$(now)
  t_ours=$(calc "$t1 - $t0")
}
run_before() {
  rm -f "$out"/before/*; sync
  local t0 t1; t0=$(now); QUELORA_CA_FILE="$ca" "$BEFORE" "$work/$kind.before" >/dev/null; t1=$(now)
  t_before=$(calc "$t1 - $t0")
}
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
declare -A result
for kind in large small; do
  echo "$kind:"
  alternate_runs "$runs"
  whos="ours curl"; [ -n "$med_before" ] && whos="$whos before"
  for who in $whos; do
    if [ "$kind" = large ]; then
      cmp -s "$out/$who/big.bin" "$work/fixtures/big.bin" || { echo "$who: the copy differs" >&2; exit 1; }
    else
      diff -rq "$out/$who" "$work/fixtures/small" >/dev/null || { echo "$who: the copies differ" >&2; exit 1; }
    fi
  done
  line=$(printf 'curl %.3f s (best %.3f), ours %.3f s (best %.3f), curl/ours %.2f' "$med_curl" "$best_curl" \
    "$med_ours" "$best_ours" "$(calc "$med_curl / $med_ours")")
  if [ -n "$med_before" ]; then
    line+=$(printf '; before %.3f s (best %.3f), curl/before %.2f' "$med_before" "$best_before" \
      "$(calc "$med_curl / $med_before")")
  fi
  result[$kind]=$line
done

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $runs runs"
echo "$size_mb MB, one file: ${result[large]}"
echo "$count files of $small_kb KB in sequence: ${result[small]}"
