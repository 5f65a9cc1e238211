#!/usr/bin/env bash
# First fills of the catalogue lists in fresh processes, this tree beside an
# earlier one, side by side in one run. Each measurement is a process of its
# own (bench_ui_firstfill: the main window made, one answer handed to the
# list's real handler, laid out and painted once), so the fill is cold: fresh
# heap, fresh pages, nothing from an earlier fill. The two builds take turns
# at going first; the medians of RUNS (default 7) are printed per case with
# the ratio before / after, and the heap each row keeps.
#
# Cases: the add-on page with 2,000 add-ons and the game page with 2,000 and
# 20,000 games (the answer parsed and its records read, then the real
# handler: rows made), and 2,000 and 20,000 game rows alone (made as the game
# list makes them, no answer to parse). A tree whose list workers read the
# answer also prints what of the fill holds the window's thread ("window
# ms"); in an older one the handler read it.
# Goals: the 2,000 add-on page under 100 ms; 20,000 rows built and laid out
# under 300 ms, a row of 20,000 costing at most 1.5 times a row of 2,000; at
# most 2 KB of heap a row. Each is printed as met or not.
#
#   bench/ui_rows.sh                 BEFORE (a commit, default: where this
#                                    branch left main),
#                                    RUNS, BUILD may be set
# Needs Xvfb (started here when there is no display).
set -euo pipefail
runs=${RUNS:-7}
# shellcheck source=bench/firstfill_trees.sh
source "$(dirname "$0")/firstfill_trees.sh"

cases=("plugins 2000" "games 2000" "games 20000" "rows 2000" "rows 20000")
declare -A total window heap rowsheap builtheap
for c in "${cases[@]}"; do
  for side in before after; do
    total[$side $c]=""; window[$side $c]=""; heap[$side $c]=""; rowsheap[$side $c]=""; builtheap[$side $c]=""
  done
done
for ((i = 0; i < runs; i++)); do
  for c in "${cases[@]}"; do
    order="before after"; if ((i % 2)); then order="after before"; fi
    for side in $order; do
      bin=$after_bin; [ "$side" = before ] && bin=$before_bin
      # shellcheck disable=SC2086
      line=$("$bin" $c)
      total[$side $c]+="$(field total_ms <<<"$line") "
      window[$side $c]+="$(awk "BEGIN { print $(field total_ms <<<"$line") - 0$(field read_ms <<<"$line") }") "
      heap[$side $c]+="$(field heap_row <<<"$line") "
      rowsheap[$side $c]+="$(field rows_row <<<"$line") "
      builtheap[$side $c]+="$(field built_row <<<"$line") "
    done
  done
done

echo "first fill in a fresh process, median of $runs; before = $(git rev-parse --short "$rev")"
# heap/row: what the page keeps per row, records included; rows/row: the
# rows alone (the records read from the answer taken off); built/row: the
# rows alone once each has its controls (rows cases only).
printf '%-14s %12s %12s %8s %16s %14s %14s %14s\n' case "before ms" "after ms" ratio "window ms b/a" \
  "heap/row b/a" "rows/row b/a" "built/row b/a"
declare -A med
for c in "${cases[@]}"; do
  for side in before after; do
    med[$side $c]=$(median <<<"${total[$side $c]}")
    med[window $side $c]=$(median <<<"${window[$side $c]}")
    med[heap $side $c]=$(median <<<"${heap[$side $c]}")
    med[rows $side $c]=$(median <<<"${rowsheap[$side $c]}")
    med[built $side $c]=$(median <<<"${builtheap[$side $c]}")
  done
  built="-"; [ "${med[built after $c]}" != 0 ] && built="${med[built before $c]}/${med[built after $c]}"
  printf '%-14s %12.1f %12.1f %8.2f %16s %14s %14s %14s\n' "$c" "${med[before $c]}" "${med[after $c]}" \
    "$(awk "BEGIN { print ${med[before $c]} / ${med[after $c]} }")" \
    "$(printf '%.1f/%.1f' "${med[window before $c]}" "${med[window after $c]}")" \
    "${med[heap before $c]}/${med[heap after $c]}" "${med[rows before $c]}/${med[rows after $c]}" "$built"
done

verdict() { if [ "$(awk "BEGIN { print ($2) ? 1 : 0 }")" = 1 ]; then echo "met:     $1"; else echo "NOT MET: $1"; fi; }
echo
verdict "2,000 add-ons under 100 ms (${med[after plugins 2000]} ms)" "${med[after plugins 2000]} < 100"
verdict "20,000 rows under 300 ms (${med[after rows 20000]} ms)" "${med[after rows 20000]} < 300"
linear=$(awk "BEGIN { print (${med[after rows 20000]} / 20000) / (${med[after rows 2000]} / 2000) }")
verdict "a row of 20,000 within 1.5x a row of 2,000 ($linear)" "$linear <= 1.5"
for c in "${cases[@]}"; do
  verdict "at most 2 KB of heap a row for the rows, $c (${med[rows after $c]} bytes)" "${med[rows after $c]} <= 2048"
done
