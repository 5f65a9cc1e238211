#!/usr/bin/env bash
# Click to installed over loopback TLS: the client's plugin download worker
# (size query, transfer, MD5 check, unpacking, reports) against the shell
# pipeline a user would otherwise run, `curl -o` then `md5sum` then `unzip`,
# on the same package from the same stand-in server. Two packages: one of
# about 50 MB, one of 5,000 small files. Prints the best of RUNS for each and
# the ratio pipeline time / our time (1.0 = as fast; the goal is at least 1.0).
#   RUNS=5 bench/install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-5}
build="$root/build/bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_install >/dev/null

work=$(mktemp -d)
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work/out"; mkdir -p "$out"; fi
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$out"
}
trap cleanup EXIT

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

python3 -B tools/standin/server.py --port 0 --fixtures "$work/fixtures" >"$work/ports" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["primary"])' "$work/ports")
fallback=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["fallback"])' "$work/ports")
ca="$root/tools/standin/certs/ca.pem"
export QUELORA_CA_FILE="$ca" QUELORA_API_BASE="https://localhost:$port" QUELORA_FALLBACK_BASE="https://127.0.0.1:$fallback"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

for name in big small; do
  pkg="$work/fixtures/$name.zip"
  url="https://localhost:$port/files/$name.zip"
  md5=$(md5sum "$pkg" | cut -d' ' -f1)
  size=$(stat -c %s "$pkg")
  best_pipe=""; best_ours=""
  run_pipe() {
    rm -rf "$out/pipe"; mkdir -p "$out/pipe"
    local t0 t1; t0=$(now)
    curl -sS --fail --cacert "$ca" -o "$out/pipe/$name.zip" "$url"
    [ "$(md5sum "$out/pipe/$name.zip" | cut -d' ' -f1)" = "$md5" ]
    unzip -q -o "$out/pipe/$name.zip" -d "$out/pipe/AddOns"
    t1=$(now); t_pipe=$(calc "$t1 - $t0")
  }
  run_ours() {
    rm -rf "$out/ours"; mkdir -p "$out/ours"
    local t0 t1; t0=$(now)
    "$build/bench/bench_install" "$url" "$md5" "$size" "$out/ours" >/dev/null
    t1=$(now); t_ours=$(calc "$t1 - $t0")
  }
  for i in $(seq "$runs"); do
    if ((i % 2)); then run_pipe; run_ours; else run_ours; run_pipe; fi
    if [ -z "$best_pipe" ] || [ "$(calc "$t_pipe < $best_pipe")" = 1 ]; then best_pipe=$t_pipe; fi
    if [ -z "$best_ours" ] || [ "$(calc "$t_ours < $best_ours")" = 1 ]; then best_ours=$t_ours; fi
  done
  diff -r "$out/pipe/AddOns" "$out/ours/AddOns" -x '*.zip' >/dev/null || { echo "the two installs differ" >&2; exit 1; }
  files=$(find "$out/ours/AddOns" -type f ! -name '*.zip' | wc -l)
  printf '%s.zip (%d MB, %d files): curl+md5sum+unzip %.3f s, ours %.3f s, ratio pipeline/ours %.2f\n' \
    "$name" "$((size / 1024 / 1024))" "$files" "$best_pipe" "$best_ours" "$(calc "$best_pipe / $best_ours")"
done
