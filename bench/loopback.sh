# Sourced by the benches that fetch from the stand-in service over loopback TLS
# against the curl command: a work folder, the server, timing helpers.
#   . bench/loopback.sh; build_bench TARGET; start_standin [FIXTURES]

root=$(pwd)
build="$root/build/bench"
ca="$root/tools/standin/certs/ca.pem"
work=$(mktemp -d)
server_pid=""
cleanup_loopback() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup_loopback EXIT

build_bench() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$1" >/dev/null
}

# Starts the server (serving FIXTURES under /files/ when given) and sets base
# and fallback_base to its two addresses.
start_standin() {
  python3 -B tools/standin/server.py --port 0 ${1:+--fixtures "$1"} >"$work/ports" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
  base="https://localhost:$(standin_port primary)"
  fallback_base="https://127.0.0.1:$(standin_port fallback)"
}
standin_port() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/ports" "$1"; }

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# keep_best NAME SECONDS: NAME becomes SECONDS when unset or larger.
keep_best() {
  if [ -z "${!1}" ] || [ "$(calc "$2 < ${!1}")" = 1 ]; then printf -v "$1" '%s' "$2"; fi
}

# Runs run_curl and run_ours (each sets t_curl or t_ours) RUNS times, taking
# turns at going first, and keeps the best times in best_curl and best_ours.
alternate_runs() {
  best_curl=""; best_ours=""
  for i in $(seq "$1"); do
    if ((i % 2)); then run_curl; run_ours; else run_ours; run_curl; fi
    printf 'run %d: curl %.3f s, ours %.3f s\n' "$i" "$t_curl" "$t_ours"
    keep_best best_curl "$t_curl"
    keep_best best_ours "$t_ours"
  done
}
