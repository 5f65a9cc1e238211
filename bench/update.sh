#!/usr/bin/env bash
# The updater's download of a large installer against what a user would do
# by hand: `curl -o` and then `md5sum`. Whole process against whole
# processes, both from one stand-in server over loopback TLS, both verifying
# it against the test CA:
#   ours:   queloraplay-update with the stand-in's update description, on an X
#           server of this run's own: its window, the download into
#           "downfile", the digest check, the start of the installer (which
#           ends at once) and its own end;
#   theirs: curl -sS --fail -o FILE URL && md5sum FILE.
# Both write into one folder on disk (TMPDIR). Every run starts without the
# file, after the last run's writes reached the disk (sync). Prints the
# median and best of RUNS (default 9) for each and the ratio of the medians,
# theirs / ours (above 1: the updater is faster). Goal: at least 1.0.
# BEFORE=<another queloraplay-update> runs that build beside ours.
#   SIZE_MB=100 RUNS=9 bench/update.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
size_mb=${SIZE_MB:-100}
runs=${RUNS:-9}
build_bench update
updater="$build/queloraplay-update"

out="$work/out"
xvfb_pid=""
trap 'cleanup_loopback; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r num <"$work/display"
export DISPLAY=":$num"

# An installer of SIZE_MB: a script that ends at once, then bytes that never
# compress (as an archive's payload).
installer="$work/queloraplay-setup.run"
{ printf '#!/bin/sh\nexit 0\n'; head -c $((size_mb * 1024 * 1024)) /dev/urandom; } >"$installer"
start_standin
curl -sS --fail --cacert "$ca" -H 'Content-Type: application/json' \
  -d "{\"update\": {\"package\": \"$installer\"}}" "$base/__control/data" >/dev/null
description=$(curl -sS --fail --cacert "$ca" "$base/__control/update")
url=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["file_url"])' "$description")
md5=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["file_md5"])' "$description")

mkdir -p "$out/prog/update" "$out/before/update" "$out/home" "$out/run" "$out/curl"
chmod 700 "$out/run"
cp "$updater" "$out/prog/update/queloraplay-update"
[ -n "${BEFORE:-}" ] && cp "$BEFORE" "$out/before/update/queloraplay-update"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
  XDG_RUNTIME_DIR="$out/run" TMPDIR="$out/run" DBUS_SESSION_BUS_ADDRESS="" NO_AT_BRIDGE=1 QUELORA_CA_FILE="$ca"

run_updater() {  # run_updater FOLDER: one update, its seconds in t_run
  rm -rf "$1/update/downfile"; sync
  local t0 t1; t0=$(now); "$1/update/queloraplay-update" "$description"; t1=$(now)
  cmp -s "$1/update/downfile/queloraplay-setup.run" "$installer" || { echo "$1: the copy differs" >&2; exit 1; }
  t_run=$(calc "$t1 - $t0")
}
run_ours() { run_updater "$out/prog"; t_ours=$t_run; }
run_before() { run_updater "$out/before"; t_before=$t_run; }
run_curl() {
  rm -f "$out/curl/setup.run"; sync
  local t0 t1 sum; t0=$(now)
  curl -sS --fail --cacert "$ca" -o "$out/curl/setup.run" "$url" && sum=$(md5sum "$out/curl/setup.run")
  t1=$(now)
  t_curl=$(calc "$t1 - $t0")
  [ "${sum%% *}" = "$md5" ] || { echo "curl: the digest differs" >&2; exit 1; }
}
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
alternate_runs "$runs"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $runs runs"
printf '%d MB installer: curl -o + md5sum %.3f s (best %.3f), queloraplay-update %.3f s (best %.3f), theirs/ours %.2f' \
  "$size_mb" "$med_curl" "$best_curl" "$med_ours" "$best_ours" "$(calc "$med_curl / $med_ours")"
[ -n "$med_before" ] && printf '; before %.3f s (best %.3f), theirs/before %.2f' "$med_before" "$best_before" \
  "$(calc "$med_curl / $med_before")"
printf '\n'
