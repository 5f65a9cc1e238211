#!/usr/bin/env bash
# Time from start to the main window's first frame, against a bare GTK window
# of the same size: each measured in a fresh process (a cold kit, warm file
# cache), median of RUNS (default 9). Starts Xvfb when there is no display.
#   bench/ui_frame.sh            (BUILD, RUNS may be set)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/bench}
runs=${RUNS:-9}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_ui_frame >/dev/null
bin=$build/bench/bench_ui_frame

# shellcheck source=bench/xvfb.sh
source "$root/bench/xvfb.sh"

"$bin" gtk >/dev/null; "$bin" window >/dev/null  # load the libraries into the page cache

declare -A ms
for mode in render window gtk; do ms[$mode]=""; done
for ((i = 0; i < runs; i++)); do
  for mode in render window gtk; do ms[$mode]+="$("$bin" "$mode") "; done
done

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
r=$(median "${ms[render]}"); w=$(median "${ms[window]}"); g=$(median "${ms[gtk]}")
awk -v r="$r" -v w="$w" -v g="$g" -v n="$runs" 'BEGIN {
  printf "median of %d fresh processes (ms from start of main):\n", n
  printf "  main.xml built and painted into an image:  %8.1f\n", r
  printf "  main window shown and drawn once:          %8.1f   (goal < 500)\n", w
  printf "  bare GTK window shown and drawn once:      %8.1f\n", g
  printf "ratio main window / bare GTK window: %.2f\n", w / g
}'
