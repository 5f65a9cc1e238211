#!/bin/bash
# Extraction speed of CUnzipHelper (bench_unzip, a whole process, with a
# progress function as the client passes) against the tools a user would
# otherwise run, Info-ZIP `unzip -q -o` and `bsdtar -xf`, on four archives: an
# add-on pack of 100 folders of 100 small Lua files, the same pack with a
# traditional password, one large file of mixed data (a game package), and
# that large file with the password; SMALL_FILES > 0 adds a pack of that many
# files of 0.2-16 KB in 700 folders, with and without the password. Every
# tool writes into the same folder on the same disk (TMPDIR), emptied and
# synced before each run; each round runs every tool once, in turns that
# rotate, and go the other way every other round. Prints the median and
# best of ROUNDS runs of each, the ratios of the medians: their time / ours
# (above 1: we are faster), and the median peak memory of each
# (/usr/bin/time's %M, for every tool alike).
#   bench/unzip.sh    (BUILD, ROUNDS, LARGE_MB, PACK_FOLDERS, PACK_FILES,
#                      SMALL_FILES, TMPDIR may be set;
#                      BEFORE=<another bench_unzip> runs it beside ours)
set -euo pipefail

rounds=${ROUNDS:-5}
large_mb=${LARGE_MB:-300}
pack_folders=${PACK_FOLDERS:-100}
pack_files=${PACK_FILES:-100}
small_files=${SMALL_FILES:-0}
before=${BEFORE:-}

. "$(dirname "$0")/prelude.sh" bench_unzip
command -v bsdtar >/dev/null || { echo "bsdtar is missing (scripts/deps.sh installs it)" >&2; exit 1; }

python3 - "$work" "$large_mb" "$small_files" "$pack_folders" "$pack_files" <<'PY'
import os, random, sys
work, large_mb, small_files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pack_folders, pack_files = int(sys.argv[4]), int(sys.argv[5])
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

# An add-on pack: folders of small Lua scripts.
pack = os.path.join(work, "pack")
for f in range(pack_folders):
    folder = os.path.join(pack, "Addon%03d" % f)
    os.makedirs(folder)
    for i in range(pack_files):
        with open(os.path.join(folder, "file%03d.lua" % i), "wb") as out:
            out.write(text(rng.randint(300, 6000)))

# Thousands of small files in a hundred add-ons of seven folders each:
# scripts, layouts, a few images.
small = os.path.join(work, "small")
os.makedirs(small)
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

(cd "$work/pack" && zip -q -r ../pack.zip . && zip -q -r -P secret ../pack-secret.zip .)
[ "$small_files" -gt 0 ] && (cd "$work/small" && zip -q -r ../small.zip . && zip -q -r -P secret ../small-secret.zip .)
(cd "$work/large" && zip -q -r ../large.zip . && zip -q -r -P secret ../large-secret.zip .)
rm -rf "$work/pack" "$work/small" "$work/large"

# The command line of each tool for archive $1 into folder $2, password $3,
# after the words in measure (set: /usr/bin/time writing the peak memory).
measure=()
run_tool() {
  local tool=$1 zip=$2 out=$3 password=$4
  case $tool in
    unzip) "${measure[@]}" unzip -q -o ${password:+-P "$password"} "$zip" -d "$out" ;;
    bsdtar) "${measure[@]}" bsdtar ${password:+--passphrase "$password"} -xf "$zip" -C "$out" ;;
    ours) "${measure[@]}" "$ours" "$zip" "$out" $password ;;
    before) "${measure[@]}" "$before" "$zip" "$out" $password ;;
  esac
}

now() { date +%s%N; }
tools=(unzip bsdtar ours)
[ -n "$before" ] && tools+=(before)

# stats FILE: "median best" of the seconds in FILE.
stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", m, v[1] }'; }

compare() {
  local label=$1 zip=$2 password=${3:-}
  local n=${#tools[@]}
  for tool in "${tools[@]}"; do : >"$work/times.$tool"; : >"$work/peaks.$tool"; done
  for round in $(seq "$rounds"); do
    for k in $(seq 0 $((n - 1))); do
      # Every other round the turns go the other way round, so that no
      # tool always runs right after the same other one.
      local at=$(((k + round) % n))
      ((round % 2)) || at=$((n - 1 - at))
      local tool=${tools[$at]}
      rm -rf "$work/out"; mkdir "$work/out"; sync
      local t0 t1
      measure=(/usr/bin/time -o "$work/peak" -f %M)
      t0=$(now)
      run_tool "$tool" "$zip" "$work/out" "$password" >/dev/null 2>&1 || { echo "$tool failed on $label" >&2; exit 1; }
      t1=$(now)
      measure=()
      echo "$(( t1 - t0 ))" | awk '{ printf "%.4f\n", $1 / 1e9 }' >>"$work/times.$tool"
      cat "$work/peak" >>"$work/peaks.$tool"
    done
  done
  # Every tool must have produced the same tree.
  rm -rf "$work/out"; mkdir -p "$work/check-unzip"
  run_tool unzip "$zip" "$work/check-unzip" "$password" >/dev/null
  for tool in "${tools[@]}"; do
    [ "$tool" = unzip ] && continue
    rm -rf "$work/check"; mkdir "$work/check"
    run_tool "$tool" "$zip" "$work/check" "$password" >/dev/null 2>&1
    diff -r "$work/check-unzip" "$work/check" >/dev/null || { echo "$label: $tool's output differs" >&2; exit 1; }
  done
  rm -rf "$work/check-unzip" "$work/check"
  echo "$label:"
  read -r m_ours b_ours < <(stats "$work/times.ours")
  for tool in "${tools[@]}"; do
    read -r m b < <(stats "$work/times.$tool")
    read -r peak _ < <(stats "$work/peaks.$tool")
    awk -v t="$tool" -v m="$m" -v b="$b" -v mo="$m_ours" -v p="$peak" \
      'BEGIN { printf "  %-7s median %7.3f s  best %7.3f s  peak %6.1f MB", t, m, b, p / 1024
               if (t != "ours") printf "  %s / ours %.2fx", t, m / mo
               print "" }'
  done
}

echo "$rounds rounds; medians compared; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
pack="$pack_folders folders of $pack_files Lua files ($(du -m "$work/pack.zip" | cut -f1) MB zip)"
compare "$pack" "$work/pack.zip"
compare "$pack, password" "$work/pack-secret.zip" secret
if [ "$small_files" -gt 0 ]; then
  small="$small_files small files ($(du -m "$work/small.zip" | cut -f1) MB zip)"
  compare "$small" "$work/small.zip"
  compare "$small, password" "$work/small-secret.zip" secret
fi
compare "one file of $large_mb MB" "$work/large.zip"
compare "one file of $large_mb MB, password" "$work/large-secret.zip" secret
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
