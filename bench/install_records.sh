#!/usr/bin/env bash
# Installs as the install records pile up: bench_install installs a small
# add-on package (10 Lua files) COUNT times in a row in one process over
# loopback TLS, each as another plugin into a folder of its own, and prints
# the mean time of installs 1-100 against the last 100 (the goal: within
# 1.2x). BEFORE=<another bench_install> runs that build the same way beside.
#   COUNT=1000 bench/install_records.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
count=${COUNT:-1000}
build_bench bench_install

mkdir -p "$work/pkg/RecordsAddon" "$work/fixtures"
for i in $(seq 10); do
  seq -f "local v$i = %g" 1 200 >"$work/pkg/RecordsAddon/f$i.lua"
done
(cd "$work/pkg" && zip -r -q "$work/fixtures/records.zip" RecordsAddon)
start_standin "$work/fixtures"
export QUELORA_CA_FILE="$ca" QUELORA_API_BASE="$base" QUELORA_FALLBACK_BASE="$fallback_base"

pkg="$work/fixtures/records.zip"
url="$base/files/records.zip"
md5=$(md5sum "$pkg" | cut -d' ' -f1)
size=$(stat -c %s "$pkg")
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for who in ours ${BEFORE:+before}; do
  program="$build/bench/bench_install"
  [ "$who" = before ] && program="$BEFORE"
  rm -rf "$work/out"; mkdir -p "$work/out"
  printf '%s: ' "$who"
  ${PROFILE:-} "$program" "$url" "$md5" "$size" "$work/out" "$count" 2>/dev/null
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
