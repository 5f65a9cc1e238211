#!/usr/bin/env bash
# Click to installed over loopback TLS: the client's plugin download worker
# (size query, transfer, MD5 check, unpacking, reports) against the shell
# pipeline a user would otherwise run, `curl -o` then `md5sum` then `unzip`,
# on the same package from the same stand-in server, both writing into one
# folder on disk (TMPDIR). Two packages: one of about 50 MB, one of 5,000
# small files. Both are timed as whole processes: bench_install from its
# start to its end (its last download report included) against the three
# commands; the time from the click (the worker's start) to the installed
# row, inside the process, is printed beside. Prints the medians and best of
# RUNS for each and the ratio of the medians, pipeline time / our process
# time (the goal is at least 1.5). BEFORE=<another bench_install> runs that
# build beside ours.
#   RUNS=7 bench/install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
runs=${RUNS:-7}
build_bench bench_install

out="$work/out"
mkdir -p "$out"

# The packages: 50 MB of add-on data that compresses like real add-ons do
# (text and random bytes), and 5,000 small Lua files.
mkdir -p "$work/big/BigAddon" "$work/small/SmallAddon" "$work/fixtures"
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(7)
words = [("w%d" % i) for i in range(4000)]
for i in range(40):
    with open(os.path.join(work, "big/BigAddon/data%02d.lua" % i), "w") as f:
        f.write(" ".join(random.choice(words) for _ in range(160000)))
    with open(os.path.join(work, "big/BigAddon/blob%02d.bin" % i), "wb") as f:
        f.write(os.urandom(900 * 1024))
for i in range(5000):
    with open(os.path.join(work, "small/SmallAddon/f%04d.lua" % i), "w") as f:
        f.write("local t = {%s}\n" % ",".join(str(random.randint(0, 9999)) for _ in range(120)))
PY
(cd "$work/big" && zip -r -q "$work/fixtures/big.zip" BigAddon)
(cd "$work/small" && zip -r -q "$work/fixtures/small.zip" SmallAddon)

start_standin "$work/fixtures"
export QUELORA_CA_FILE="$ca" QUELORA_API_BASE="$base" QUELORA_FALLBACK_BASE="$fallback_base"

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for name in big small; do
  pkg="$work/fixtures/$name.zip"
  url="$base/files/$name.zip"
  md5=$(md5sum "$pkg" | cut -d' ' -f1)
  size=$(stat -c %s "$pkg")
  inside=()
  run_curl() {  # the whole pipeline
    rm -rf "$out/pipe"; mkdir -p "$out/pipe"; sync
    local t0 t1; t0=$(now)
    curl -sS --fail --cacert "$ca" -o "$out/pipe/$name.zip" "$url"
    [ "$(md5sum "$out/pipe/$name.zip" | cut -d' ' -f1)" = "$md5" ]
    unzip -q -o "$out/pipe/$name.zip" -d "$out/pipe/AddOns"
    t1=$(now); t_curl=$(calc "$t1 - $t0")
  }
  run_ours() {
    rm -rf "$out/ours"; mkdir -p "$out/ours"; sync
    local t0 t1 installed; t0=$(now)
    installed=$("$build/bench/bench_install" "$url" "$md5" "$size" "$out/ours" 2>/dev/null)
    t1=$(now); t_ours=$(calc "$t1 - $t0")
    inside+=("$installed")
  }
  run_before() {
    rm -rf "$out/before"; mkdir -p "$out/before"; sync
    local t0 t1; t0=$(now)
    "$BEFORE" "$url" "$md5" "$size" "$out/before" >/dev/null 2>&1
    t1=$(now); t_before=$(calc "$t1 - $t0")
  }
  alternate_runs "$runs" >/dev/null
  diff -r "$out/pipe/AddOns" "$out/ours/AddOns" -x '*.zip' >/dev/null || { echo "the two installs differ" >&2; exit 1; }
  files=$(find "$out/ours/AddOns" -type f ! -name '*.zip' | wc -l)
  printf '%s.zip (%d MB, %d files): curl+md5sum+unzip %.3f s (best %.3f), ours %.3f s (best %.3f; to installed inside it %.3f), pipeline/ours %.2f' \
    "$name" "$((size / 1024 / 1024))" "$files" "$med_curl" "$best_curl" "$med_ours" "$best_ours" \
    "$(median "${inside[@]}")" "$(calc "$med_curl / $med_ours")"
  [ -n "$med_before" ] && printf '; before %.3f s (best %.3f), pipeline/before %.2f' "$med_before" "$best_before" \
    "$(calc "$med_curl / $med_before")"
  printf '\n'
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $runs runs"
