#!/usr/bin/env bash
# Click to installed over loopback TLS: the client's plugin download worker
# (size query, transfer, MD5 check, unpacking, reports) against the shell
# pipeline a user would otherwise run, `curl -o` then `md5sum` then `unzip`,
# on the same package from the same stand-in server. Two packages: one of
# about 50 MB, one of 5,000 small files. Ours is timed from the click (the
# worker's start) to the installed row; its last report still goes out after
# that, so the whole process is printed as well. Prints the best of RUNS for
# each and the ratio pipeline time / our time (1.0 = as fast; the goal is at
# least 1.0).
#   RUNS=5 bench/install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
runs=${RUNS:-5}
build_bench bench_install

if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work/out"; mkdir -p "$out"; fi
trap 'cleanup_loopback; rm -rf "$out"' EXIT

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

for name in big small; do
  pkg="$work/fixtures/$name.zip"
  url="$base/files/$name.zip"
  md5=$(md5sum "$pkg" | cut -d' ' -f1)
  size=$(stat -c %s "$pkg")
  best_proc=""
  run_curl() {  # the whole pipeline
    rm -rf "$out/pipe"; mkdir -p "$out/pipe"
    local t0 t1; t0=$(now)
    curl -sS --fail --cacert "$ca" -o "$out/pipe/$name.zip" "$url"
    [ "$(md5sum "$out/pipe/$name.zip" | cut -d' ' -f1)" = "$md5" ]
    unzip -q -o "$out/pipe/$name.zip" -d "$out/pipe/AddOns"
    t1=$(now); t_curl=$(calc "$t1 - $t0")
  }
  run_ours() {
    rm -rf "$out/ours"; mkdir -p "$out/ours"
    local t0 t1; t0=$(now)
    t_ours=$("$build/bench/bench_install" "$url" "$md5" "$size" "$out/ours" 2>/dev/null)
    t1=$(now); keep_best best_proc "$(calc "$t1 - $t0")"
  }
  alternate_runs "$runs" >/dev/null
  diff -r "$out/pipe/AddOns" "$out/ours/AddOns" -x '*.zip' >/dev/null || { echo "the two installs differ" >&2; exit 1; }
  files=$(find "$out/ours/AddOns" -type f ! -name '*.zip' | wc -l)
  printf '%s.zip (%d MB, %d files): curl+md5sum+unzip %.3f s, ours to installed %.3f s (process %.3f s), ratio pipeline/ours %.2f\n' \
    "$name" "$((size / 1024 / 1024))" "$files" "$best_curl" "$best_ours" "$best_proc" "$(calc "$best_curl / $best_ours")"
done
