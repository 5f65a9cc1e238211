#!/bin/bash
# Extraction speed of CUnzipHelper against Info-ZIP `unzip -q -o` on two packs:
# thousands of small files (an add-on pack) and one large file of mixed data (a
# game package), plus the large pack with a traditional password. Prints the
# best of ROUNDS runs of each and the ratio unzip / ours (above 1: we are faster).
#   bench/unzip.sh            (BUILD, ROUNDS, LARGE_MB, SMALL_FILES, TMPDIR may be set)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/bench}
rounds=${ROUNDS:-5}
large_mb=${LARGE_MB:-300}
small_files=${SMALL_FILES:-5000}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_unzip >/dev/null
ours=$build/bench/bench_unzip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$large_mb" "$small_files" <<'PY'
import os, random, sys
work, large_mb, small_files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
words = ["frame", "addon", "local", "function", "return", "end", "self", "button", "texture",
         "SetPoint", "GetText", "if", "then", "nil", "true", "false", "anchor", "width", "height",
         "quest", "spell", "unit", "player", "target", "settings", "=", "(", ")", "{", "}", "--"]
def text(n):
    out = []
    size = 0
    while size < n:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(2, 12))) + "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]

# Thousands of small files in a hundred folders: scripts, layouts, a few images.
small = os.path.join(work, "small")
for i in range(small_files):
    folder = os.path.join(small, "Interface", "AddOns", "Addon%03d" % (i % 100), "Sub%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    if i % 10 == 0:
        data = rng.randbytes(rng.randint(500, 12000))
        name = "icon%05d.tga" % i
    else:
        data = text(rng.randint(200, 16000))
        name = "file%05d.lua" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

# One large file: text, noise and sparse binary in pieces of 1 MB.
large = os.path.join(work, "large")
os.makedirs(large)
pool = text(8 << 20)
with open(os.path.join(large, "game.pak"), "wb") as f:
    for _ in range(large_mb):
        kind = rng.random()
        if kind < 0.6:
            at = rng.randrange(0, len(pool) - (1 << 20))
            f.write(pool[at:at + (1 << 20)])
        elif kind < 0.85:
            f.write(rng.randbytes(1 << 20))
        else:
            block = bytearray(1 << 20)
            for j in range(0, len(block), 64):
                block[j] = rng.randrange(256)
            f.write(bytes(block))
PY

(cd "$work/small" && zip -q -r ../small.zip .)
(cd "$work/large" && zip -q -r ../large.zip .)
(cd "$work/large" && zip -q -r -P secret ../large-secret.zip .)

now() { date +%s%N; }
# best <command...>: the fastest of $rounds runs in seconds, the output folder
# emptied before each run.
best() {
    local bestns=
    for _ in $(seq "$rounds"); do
        rm -rf "$work/out"
        mkdir "$work/out"
        sync
        local t0 t1
        t0=$(now)
        "$@" >/dev/null 2>&1
        t1=$(now)
        local ns=$((t1 - t0))
        if [ -z "$bestns" ] || [ "$ns" -lt "$bestns" ]; then bestns=$ns; fi
    done
    awk -v ns="$bestns" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

compare() {
    local label=$1 zip=$2 password=${3:-}
    local theirs mine
    if [ -n "$password" ]; then
        theirs=$(best unzip -q -o -P "$password" "$zip" -d "$work/out")
        mine=$(best "$ours" "$zip" "$work/out" "$password")
    else
        theirs=$(best unzip -q -o "$zip" -d "$work/out")
        mine=$(best "$ours" "$zip" "$work/out")
    fi
    # Both tools must have produced the same tree.
    rm -rf "$work/check-a" "$work/check-b"
    if [ -n "$password" ]; then
        unzip -q -o -P "$password" "$zip" -d "$work/check-a"
        "$ours" "$zip" "$work/check-b" "$password" >/dev/null 2>&1
    else
        unzip -q -o "$zip" -d "$work/check-a"
        "$ours" "$zip" "$work/check-b" >/dev/null 2>&1
    fi
    diff -r "$work/check-a" "$work/check-b" >/dev/null || { echo "$label: outputs differ" >&2; exit 1; }
    rm -rf "$work/check-a" "$work/check-b"
    awk -v l="$label" -v t="$theirs" -v m="$mine" \
        'BEGIN { printf "%-34s unzip %7.3f s   ours %7.3f s   ratio %.2fx\n", l, t, m, t / m }'
}

echo "best of $rounds runs; ratio = unzip time / our time"
compare "$small_files small files ($(du -m "$work/small.zip" | cut -f1) MB zip)" "$work/small.zip"
compare "one file of $large_mb MB" "$work/large.zip"
compare "one file of $large_mb MB, password" "$work/large-secret.zip" secret
