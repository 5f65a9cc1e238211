#!/usr/bin/env bash
# Start-up of the client against a bare GTK window, side by side in one run:
# the time from starting the program to the screen its user came for, and
# the resident memory once it has settled there.
#
# The client starts as a signed-in user starts it again: its program folder,
# data, saved login and cached pictures from an earlier start kept, against
# the stand-in service on loopback. It is timed twice: to its first painted
# window, and to its painted home page (the main window showing what it
# shows at rest: the tiles with their pictures, no wait window over them).
# The bare window (bench_bare_window) shows the texts of the client's main
# window and login window in the same font at the skin's sizes and is timed
# to its first map. bench_startup_probe watches both from the outside on an
# X server of this run's own. Runs alternate between the two; medians of
# RUNS each, and the ratios client / bare.
#   RUNS=9 SETTLE=5 bench/startup.sh
# CLIENT=<path> measures another build of the client (say, an older one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-9}
settle=${SETTLE:-5}
build="$root/build/bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target queloraplay bench_bare_window bench_startup_probe >/dev/null
probe="$build/bench/bench_startup_probe"
bare="$build/bench/bench_bare_window"

work=$(mktemp -d)
xvfb_pid=""; server_pid=""
cleanup() {
  for pid in "$server_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A plain black root (-br), so that a window not drawn yet shows one colour.
mkfifo "$work/display"
Xvfb -displayfd 3 -br -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r num <"$work/display"
export DISPLAY=":$num"

python3 -B tools/standin/server.py --port 0 --fallback-port 0 --fixtures tests/fixtures/service >"$work/ports" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r primary fallback < <(python3 -c 'import json,sys; d = json.load(open(sys.argv[1])); print(d["primary"], d["fallback"])' "$work/ports")
ca="$root/tools/standin/certs/ca.pem"

# The client's own folders, as a user has them; nothing else on the desktop
# (no session bus, no accessibility bus) for either program.
mkdir -p "$work"/{prog,home,config/quelorahub,data,run}
chmod 700 "$work/run"
cp "${CLIENT:-$build/queloraplay}" "$work/prog/queloraplay"
printf '[install]\nreported=1\n' >"$work/prog/setup.ini"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
  TMPDIR="$work/run" WINEPREFIX="$work/no-prefix" DBUS_SESSION_BUS_ADDRESS="" NO_AT_BRIDGE=1 \
  QUELORA_API_BASE="https://localhost:$primary" QUELORA_FALLBACK_BASE="https://127.0.0.1:$fallback" \
  QUELORA_CA_FILE="$ca"

# The saved login of the user 13800000000: a session of the stand-in, kept in
# the client's key as a sign-in keeps it (each start's login renews it).
token=$(curl -sS --cacert "$ca" -d '{"user_id": "20001", "mobile": "13800000000", "username": "13800000000"}' \
  "https://localhost:$primary/__control/session" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
cat >"$work/config/quelorahub/user.reg" <<EOF
WINE REGISTRY Version 2
;; All keys relative to \\\\User\\\\quelorahub

[Software\\\\quelorahub]
"token"="$token"
"token2"="20001"
"username"="13800000000"
EOF
chmod 600 "$work/config/quelorahub/user.reg"

# Every text of the two layouts the client shows on its way.
mapfile -t texts < <(python3 - skins/queloraplay/main.xml skins/queloraplay/login.xml <<'EOF'
import sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    for element in ET.parse(path).iter():
        text = element.get("text", "").strip()
        if text:
            print(text)
EOF
)

client() { "$probe" --settle "$settle" --until-rest "$work/home-page" "$work/prog/queloraplay"; }
bare_window() { "$probe" --settle "$settle" "$bare" "${texts[@]}"; }

# A first start of each fills the page cache and the client's picture cache;
# the second start's settled main window is the home page the runs wait for.
"$probe" --settle $((settle + 5)) "$work/prog/queloraplay" >/dev/null
"$probe" --settle "$settle" --save-rest "$work/home-page" "$work/prog/queloraplay" >/dev/null
bare_window >/dev/null

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
declare -a c_first c_home c_rss b_ms b_rss
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then c=$(client); b=$(bare_window); else b=$(bare_window); c=$(client); fi
  printf 'run %d: client %s\n       bare   %s\n' "$((i + 1))" "$c" "$b"
  c_first+=("$(field first_frame_ms "$c")"); c_home+=("$(field rest_ms "$c")"); c_rss+=("$(field rss_kib "$c")")
  b_ms+=("$(field first_frame_ms "$b")"); b_rss+=("$(field rss_kib "$b")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
awk -v cf="$(median "${c_first[@]}")" -v ch="$(median "${c_home[@]}")" -v bm="$(median "${b_ms[@]}")" \
    -v cr="$(median "${c_rss[@]}")" -v br="$(median "${b_rss[@]}")" -v n="$runs" -v s="$settle" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "median of %d starts each (memory %d s after the home page or the first frame), load %s:\n", n, s, load
  printf "                      first frame    home page      resident\n"
  printf "  client              %8.1f ms    %8.1f ms   %8.1f MiB\n", cf, ch, cr / 1024
  printf "  bare GTK window     %8.1f ms                %8.1f MiB\n", bm, br / 1024
  printf "ratio client / bare:  %8.3f       %8.3f      %8.3f      (goals: home page 2, memory 1.1)\n", cf / bm, ch / bm, cr / br
}'
