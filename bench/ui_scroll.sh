#!/usr/bin/env bash
# A game list of 2,000 and of 20,000 rows scrolled from top to bottom, half a
# view a frame, in fresh processes (bench_ui_scroll: the real handler fills
# the list, then every frame is the scroll, the layout and a paint of the
# whole window), this tree beside an earlier one, side by side in one run;
# the two take turns at going first. Prints the medians of RUNS (default 3)
# of each process's median frame, worst frame and heap per row after the
# scroll (records included), and the rows that still hold their controls.
# Goals: median frame under 16 ms, worst under 50 ms, at most 2 KB a row.
#
#   bench/ui_scroll.sh               BEFORE (a commit, default: where this
#                                    branch left main), RUNS, BUILD may be set
# Needs Xvfb (started here when there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${RUNS:-3}
before_rev=${BEFORE:-$(git merge-base HEAD main)}
build=${BUILD:-$root/build/bench}
before_src=$root/build/bench-before-src
before_build=$root/build/bench-before

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_ui_scroll >/dev/null

# The earlier tree with this bench program: the same measurement of both.
rev=$(git rev-parse "$before_rev")
if [ "$(cat "$before_src/REV" 2>/dev/null)" != "$rev" ]; then
  rm -rf "$before_src"; mkdir -p "$before_src"
  git archive "$rev" | tar -x -C "$before_src"
  echo "$rev" >"$before_src/REV"
fi
cp bench/ui_scroll.cpp bench/CMakeLists.txt "$before_src/bench/"
cmake -S "$before_src" -B "$before_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON \
  -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$before_build" --target bench_ui_scroll >/dev/null
after_bin=$build/bench/bench_ui_scroll
before_bin=$before_build/bench/bench_ui_scroll

xvfb_pid=""
trap 'if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi; true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r num <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$num"
fi

"$after_bin" 10 >/dev/null; "$before_bin" 10 >/dev/null  # libraries into the page cache

field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p"; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

sizes=(2000 20000)
declare -A frame worst heap built
for ((i = 0; i < runs; i++)); do
  for n in "${sizes[@]}"; do
    order="before after"; if ((i % 2)); then order="after before"; fi
    for side in $order; do
      bin=$after_bin; [ "$side" = before ] && bin=$before_bin
      line=$("$bin" "$n")
      frame[$side $n]+="$(field median_ms <<<"$line") "
      worst[$side $n]+="$(field worst_ms <<<"$line") "
      heap[$side $n]+="$(field heap_row <<<"$line") "
      built[$side $n]+="$(field built_rows <<<"$line") "
    done
  done
done

echo "scroll from top to bottom, medians of $runs processes; before = $(git rev-parse --short "$rev");" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %16s %16s %18s %18s\n' rows "frame ms b/a" "worst ms b/a" "heap/row b/a" "built rows b/a"
for n in "${sizes[@]}"; do
  printf '%-7s %16s %16s %18s %18s\n' "$n" \
    "$(median <<<"${frame[before $n]}")/$(median <<<"${frame[after $n]}")" \
    "$(median <<<"${worst[before $n]}")/$(median <<<"${worst[after $n]}")" \
    "$(median <<<"${heap[before $n]}")/$(median <<<"${heap[after $n]}")" \
    "$(median <<<"${built[before $n]}")/$(median <<<"${built[after $n]}")"
done
