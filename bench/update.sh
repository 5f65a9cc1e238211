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
# Every run starts without the file. Prints the best of RUNS (default 5) for
# each and the ratio theirs / ours (above 1: the updater is faster). Goal: at
# least 1.0.
#   SIZE_MB=100 RUNS=5 bench/update.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/loopback.sh
size_mb=${SIZE_MB:-100}
runs=${RUNS:-5}
build_bench update
updater="$build/queloraplay-update"

# The copies go to memory when it can, so that disk write-back of one run does
# not slow the next one down.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d -p /dev/shm); else out="$work/out"; fi
xvfb_pid=""
trap 'cleanup_loopback; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$out"' EXIT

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

mkdir -p "$out/prog/update" "$out/home" "$out/run" "$out/curl"
chmod 700 "$out/run"
cp "$updater" "$out/prog/update/queloraplay-update"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
  XDG_RUNTIME_DIR="$out/run" TMPDIR="$out/run" DBUS_SESSION_BUS_ADDRESS="" NO_AT_BRIDGE=1 QUELORA_CA_FILE="$ca"

run_ours() {
  rm -rf "$out/prog/update/downfile"
  local t0 t1; t0=$(now); "$out/prog/update/queloraplay-update" "$description"; t1=$(now)
  t_ours=$(calc "$t1 - $t0")
  cmp -s "$out/prog/update/downfile/queloraplay-setup.run" "$installer" || { echo "ours: the copy differs" >&2; exit 1; }
}
run_curl() {
  rm -f "$out/curl/setup.run"
  local t0 t1 sum; t0=$(now)
  curl -sS --fail --cacert "$ca" -o "$out/curl/setup.run" "$url" && sum=$(md5sum "$out/curl/setup.run")
  t1=$(now)
  t_curl=$(calc "$t1 - $t0")
  [ "${sum%% *}" = "$md5" ] || { echo "curl: the digest differs" >&2; exit 1; }
}
alternate_runs "$runs"
printf '%d MB installer: curl -o + md5sum %.3f s, queloraplay-update %.3f s, ratio theirs/ours %.2f\n' \
  "$size_mb" "$best_curl" "$best_ours" "$(calc "$best_curl / $best_ours")"
