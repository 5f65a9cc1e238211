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

# median LIST...: the median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs run_curl and run_ours (each sets t_curl or t_ours), and run_before
# (sets t_before) when the driver defines it and BEFORE names another build's
# program, RUNS times, taking turns at going first. Keeps the best times in
# best_curl, best_ours, best_before and the medians in med_curl, med_ours,
# med_before.
alternate_runs() {
  best_curl=""; best_ours=""; best_before=""
  local all_curl=() all_ours=() all_before=() who order
  local with_before=""
  if [ -n "${BEFORE:-}" ] && declare -F run_before >/dev/null; then with_before=1; fi
  for i in $(seq "$1"); do
    order="curl ours${with_before:+ before}"
    if ((i % 2 == 0)); then order="ours${with_before:+ before} curl"; fi
    for who in $order; do "run_$who"; done
    printf 'run %d: curl %.3f s, ours %.3f s' "$i" "$t_curl" "$t_ours"
    [ -n "$with_before" ] && printf ', before %.3f s' "$t_before"
    printf '\n'
    keep_best best_curl "$t_curl"; all_curl+=("$t_curl")
    keep_best best_ours "$t_ours"; all_ours+=("$t_ours")
    if [ -n "$with_before" ]; then keep_best best_before "$t_before"; all_before+=("$t_before"); fi
  done
  med_curl=$(median "${all_curl[@]}")
  med_ours=$(median "${all_ours[@]}")
  med_before=""
  [ -n "$with_before" ] && med_before=$(median "${all_before[@]}")
  return 0
}
