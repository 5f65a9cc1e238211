#!/usr/bin/env bash
# A game list of 2,000, 20,000 and 100,000 rows scrolled from top to bottom,
# half a view a frame, in fresh processes (bench_ui_firstfill scroll: the
# real handler fills the list, then every frame is the scroll, the layout and
# a paint of the whole window), this tree beside an earlier one, side by side
# in one run; the two take turns at going first. Prints the medians of RUNS
# (default 3) of each process's median frame, slowest frame and heap per row
# after the scroll (records included), and the rows that still hold their
# controls; then each side's median frame of every length over its median
# frame at 2,000 rows. Goals: median frame under 16 ms, slowest under 50 ms,
# at most 2 KB a row; the median frame at 100,000 rows within 1.3 times the
# one at 2,000.
#
#   bench/ui_scroll.sh               BEFORE (a commit, default: where this
#                                    branch left main), RUNS, BUILD, SIZES
#                                    (the lengths, first the one the others
#                                    are compared with) may be set
# Needs Xvfb (started here when there is no display).
set -euo pipefail
runs=${RUNS:-3}
# shellcheck source=bench/firstfill_trees.sh
source "$(dirname "$0")/firstfill_trees.sh"

read -ra sizes <<<"${SIZES:-2000 20000 100000}"
declare -A frame worst heap built
for ((i = 0; i < runs; i++)); do
  for n in "${sizes[@]}"; do
    order="before after"; if ((i % 2)); then order="after before"; fi
    for side in $order; do
      bin=$after_bin; [ "$side" = before ] && bin=$before_bin
      line=$("$bin" scroll "$n")
      frame[$side $n]+="$(field frame_ms <<<"$line") "
      worst[$side $n]+="$(field worst_ms <<<"$line") "
      heap[$side $n]+="$(field scrolled_row <<<"$line") "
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
first=${sizes[0]}
for side in before after; do
  base=$(median <<<"${frame[$side $first]}")
  printf 'median frame over the one at %s rows, %s:' "$first" "$side"
  for n in "${sizes[@]}"; do
    printf ' %s: %s' "$n" "$(awk -v a="$(median <<<"${frame[$side $n]}")" -v b="$base" 'BEGIN { printf "%.2f", a / b }')"
  done
  echo
done
