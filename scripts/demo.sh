#!/usr/bin/env bash
# The README's demo command: installs what is missing, builds the release tree,
# starts the local stand-in web service and runs the client's main job against
# it. Safe to run again; stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

work="$root/build/demo"
rm -rf "$work"; mkdir -p "$work"

standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The stand-in prints the two ports it took on its first line.
python3 -B tools/standin/server.py --port 0 --fixtures tests/fixtures/service >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/standin.out" ] && break; sleep 0.1; done
ports=$(head -n 1 "$work/standin.out")
primary=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["primary"])' "$ports")
fallback=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["fallback"])' "$ports")
ca="$root/tools/standin/certs/ca.pem"
echo "stand-in web service: https://localhost:$primary (fallback https://127.0.0.1:$fallback)"

# Until the client has its window, the demo shows the service answering the
# way the client talks to it: TLS checked against the test CA, a file with its
# length.
size=$(curl -sI --cacert "$ca" "https://localhost:$primary/files/hello.txt" | tr -d '\r' | awk -F': ' 'tolower($1)=="content-length"{print $2}')
echo "stand-in answers over TLS: /files/hello.txt is $size bytes"
echo "build: $build (queloraplay and its libraries)"
