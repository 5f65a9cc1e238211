#!/usr/bin/env bash
# Moving add-on folders to the desktop Trash with an empty Trash and with a
# full one, side by side: ENTRIES folders (default 300) of a few files, moved
# with ITEMS (default 20,000) items already in the Trash or none. Each round
# runs, in turn, bench_trash (platform::MoveToTrash, as "删除选中" and the
# uninstalls move them) and `gio trash` on the same folders (GIO's own
# command, what a user would otherwise run), each with the empty and the
# full Trash (which of the two goes first alternates), every run on folders
# laid anew. Whole processes, wall time. Prints the median of
# ROUNDS runs of each and the ratios: full / empty for each (1.0: a move
# costs the same whatever the Trash holds) and ours / gio.
#   bench/trash.sh    (ROUNDS, ENTRIES, ITEMS, BUILD, TMPDIR may be set;
#                      PIN=0,1 runs everything on those cores;
#                      BEFORE=<another bench_trash> runs it beside ours)
set -euo pipefail

rounds=${ROUNDS:-7}
entries=${ENTRIES:-300}
items=${ITEMS:-20000}
before=${BEFORE:-}
pin=()
[ -z "${PIN:-}" ] || pin=(taskset -c "$PIN")
tools=(ours gio)
[ -z "$before" ] || tools=(ours before gio)

. "$(dirname "$0")/prelude.sh" bench_trash
command -v gio >/dev/null || { echo "gio is missing (libglib2.0-bin)" >&2; exit 1; }

# The Trash of each fill and the folders are laid once; before each run the
# folders are laid again and what the last run moved leaves the Trash, so
# the items that were there stay as they were.
for fill in 0 "$items"; do
  mkdir -p "$work/$fill"
  "$ours" setup "$work/$fill" 0 "$fill"
done

# run TOOL ITEMS: the wall time in ms of one run
run() {
  local dir=$work/$2 t0 t1
  rm -rf "$dir/AddOns" "$dir"/home/.local/share/Trash/files/Addon* "$dir"/home/.local/share/Trash/info/Addon*
  "$ours" setup "$dir" "$entries" 0
  sync
  export HOME=$dir/home XDG_DATA_HOME=$dir/home/.local/share
  t0=$(date +%s%N)
  case $1 in
    ours) "${pin[@]}" "$ours" move "$dir" >/dev/null ;;
    before) "${pin[@]}" "$before" move "$dir" >/dev/null ;;
    gio) "${pin[@]}" gio trash "$dir"/AddOns/* ;;
  esac
  t1=$(date +%s%N)
  [ -z "$(ls -A "$dir/AddOns")" ] || { echo "bench/trash.sh: $1 left folders behind" >&2; exit 1; }
  echo $(( (t1 - t0) / 1000 ))
}

median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'; }

for tool in "${tools[@]}"; do for fill in 0 "$items"; do : >"$work/$tool-$fill"; done; done
# Every other round the full Trash goes first, so that neither gains from
# coming after the other.
for round in $(seq "$rounds"); do
  fills=(0 "$items")
  ((round % 2)) || fills=("$items" 0)
  for tool in "${tools[@]}"; do
    for fill in "${fills[@]}"; do run "$tool" "$fill" >>"$work/$tool-$fill"; done
  done
done

echo "$entries folders to the Trash, median of $rounds runs${PIN:+, on cores $PIN}:"
for tool in "${tools[@]}"; do
  empty=$(median <"$work/$tool-0")
  full=$(median <"$work/$tool-$items")
  printf '  %-6s empty Trash: %8s ms  with %s items: %8s ms  full / empty: %s\n' "$tool" "$empty" "$items" "$full" \
    "$(awk -v a="$full" -v b="$empty" 'BEGIN { printf "%.2f", a / b }')"
  eval "${tool}_empty=\$empty ${tool}_full=\$full"
done
echo "  ours / gio: empty $(awk -v a="$ours_empty" -v b="$gio_empty" 'BEGIN { printf "%.2f", a / b }')," \
  "full $(awk -v a="$ours_full" -v b="$gio_full" 'BEGIN { printf "%.2f", a / b }')"
