#!/usr/bin/env bash
# Runs a fuzz target once over every file in the given folders: its seeds and
# the crash inputs kept as regression cases. Handed files, libFuzzer runs each
# once; handed a folder, it would fuzz it, so folders are listed here.
# Usage: replay.sh TARGET FOLDER...
set -euo pipefail
target=$1
shift
inputs=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  for f in "$folder"/*; do
    [ -f "$f" ] && inputs+=("$f")
  done
done
if ((${#inputs[@]} == 0)); then
  echo "replay.sh: no inputs for $target" >&2
  exit 1
fi
exec "$target" "${inputs[@]}"
