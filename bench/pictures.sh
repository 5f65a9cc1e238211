#!/usr/bin/env bash
# Fetching the home page's tile pictures into an empty cache: the client's
# picture cache (one picture after the other, each checked against its name)
# against one curl process fetching the same files, both over loopback TLS
# from the stand-in service and verifying it against the test CA.
# Prints the best of RUNS for each and the ratio our time / curl time (the
# goal is at most 1.5).
#   PICTURES=300 PICTURE_BYTES=30000 RUNS=5 bench/pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
count=${PICTURES:-300}
bytes=${PICTURE_BYTES:-30000}
runs=${RUNS:-5}
build_bench bench_pictures
start_standin
export QUELORA_API_BASE="$base" QUELORA_FALLBACK_BASE="$fallback_base" QUELORA_CA_FILE="$ca"

# A catalogue of COUNT categories, each tile picture a file of its own.
curl -sS --fail --cacert "$ca" -X POST -d \
  "{\"catalogue\": {\"size\": {\"categories\": $count, \"plugins\": 0, \"picture_bytes\": $bytes}}}" \
  "$base/__control/data" >/dev/null
"$build/bench/bench_pictures" list "$work/urls"
while read -r url; do printf 'url = "%s"\noutput = "%s"\n' "$url" "${url##*/}"; done <"$work/urls" >"$work/curl.cfg"

run_curl() {
  rm -rf "$work/curl"; mkdir "$work/curl"
  local t0 t1; t0=$(now)
  (cd "$work/curl" && curl -sS --fail --cacert "$ca" -K "$work/curl.cfg")
  t1=$(now); t_curl=$(calc "$t1 - $t0")
}
# The client fetches its pictures long after it started: ours is the time
# the fetching itself takes in the program (its first transfer loads the CA
# store), not the start of a program linked with the whole toolkit. Both
# figures are printed.
run_ours() {
  rm -rf "$work/ours"
  local t0 t1; t0=$(now); t_ours=$("$build/bench/bench_pictures" fetch "$work/urls" "$work/ours"); t1=$(now)
  echo "  ours as a whole process, start included: $(calc "$t1 - $t0") s"
}
alternate_runs "$runs"

# Every file, of both, holds what its name says.
for dir in "$work/curl" "$work/ours/cache"; do
  n=$(cd "$dir" && md5sum -- *.png | awk '$2 != $1 ".png" { bad++ } END { print NR - bad }')
  [ "$n" = "$count" ] || { echo "$dir: $n of $count pictures right" >&2; exit 1; }
done

printf '%d pictures of %d bytes over loopback TLS: curl %.3f s, ours %.3f s, ratio ours/curl %.2f\n' \
  "$count" "$bytes" "$best_curl" "$best_ours" "$(calc "$best_ours / $best_curl")"
