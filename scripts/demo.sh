#!/usr/bin/env bash
# The README's demo command: builds the client (release), starts the local
# stand-in web service and runs the client against it in a private program
# folder and HOME under build/demo/.
#
# With a display the client opens there and the demo ends when the client
# does: its close button (on a desktop with a tray it closes to the tray, and
# "退出程序" in the tray menu ends it), or closing the login window. Without one the demo
# runs the client under its own Xvfb, signs in by text-message code as a
# person would (xdotool), saves screenshots of the filled home page and of a
# game page, installs a plugin into a World of Warcraft folder inside a
# Wine-style prefix it made, and says what it did and where the files went. Everything it starts is stopped again; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target queloraplay

demo="$root/build/demo"
run="$demo/run"
rm -rf "$run"
mkdir -p "$run/prog" "$run/home" "$run/config" "$run/data" "$run/runtime"
chmod 700 "$run/runtime"
cp "$build/queloraplay" "$run/prog/"
[ -x "$build/queloraplay-update" ] && cp "$build/queloraplay-update" "$run/prog/"

# World of Warcraft Classic in a Wine-style prefix of the demo's HOME: the
# game folder a plugin is installed into.
prefix="$run/home/.wine"
game="$prefix/drive_c/Program Files (x86)/World of Warcraft/_classic_era_"
mkdir -p "$prefix/dosdevices" "$game/Interface/AddOns"
ln -s ../drive_c "$prefix/dosdevices/c:"
printf 'WINE REGISTRY Version 2\n\n#arch=win64\n' >"$prefix/system.reg"
printf 'MZ' >"$game/WowClassic.exe"

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The stand-in service on free loopback ports.
ports="$run/standin.ports"
python3 -B tools/standin/server.py --port 0 --fixtures tests/fixtures/service >"$ports" 2>"$run/standin.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$ports" ] && break; sleep 0.1; done
read -r primary fallback < <(python3 -c 'import json,sys; p=json.loads(open(sys.argv[1]).readline()); print(p["primary"], p["fallback"])' "$ports")
echo "stand-in service: https://localhost:$primary (fallback https://127.0.0.1:$fallback)"

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r num <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$num"
fi

client_env=(
  HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data"
  XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/runtime"
  QUELORA_API_BASE="https://localhost:$primary" QUELORA_FALLBACK_BASE="https://127.0.0.1:$fallback"
  QUELORA_CA_FILE="$root/tools/standin/certs/ca.pem"
)

if [ "$headless" = 0 ]; then
  echo "opening the client on $DISPLAY; it signs in with 13800000000 (code 123456, password abc12345)"
  echo "World of Warcraft for its plugins (in the folder window): $game/WowClassic.exe"
  env "${client_env[@]}" "$run/prog/queloraplay"
  echo "client ended; its files are in $run/prog"
  exit 0
fi

# Headless: a person's clicks and keys with xdotool.
env "${client_env[@]}" DBUS_SESSION_BUS_ADDRESS= "$run/prog/queloraplay" >"$run/client.out" 2>&1 &
client=$!
pids+=("$client")

# Centre of a control of a layout whose position (and its containers') are float positions.
centre() {
  python3 - "$root/skins/queloraplay/$1" "$2" <<'PY'
import sys, xml.etree.ElementTree as ET
def walk(node, ox, oy):
    x, y = ox, oy
    pos = [int(v) for v in node.get("pos", "").split(",") if v.strip()]
    if node.get("float") == "true" and len(pos) == 4:
        x, y = ox + pos[0], oy + pos[1]
        if node.get("name") == sys.argv[2]:
            print((ox + (pos[0] + pos[2]) // 2), (oy + (pos[1] + pos[3]) // 2)); sys.exit(0)
    for child in node:
        walk(child, x, y)
walk(ET.parse(sys.argv[1]).getroot(), 0, 0)
sys.exit("no float position for " + sys.argv[2])
PY
}

windows() { xdotool search --onlyvisible --pid "$client" --name '^Quelora$' 2>/dev/null || true; }
wait_windows() {  # wait_windows N: until N windows show; prints the top one
  for _ in $(seq 200); do
    mapfile -t ids < <(windows)
    if [ "${#ids[@]}" -eq "$1" ]; then sleep 0.3; echo "${ids[-1]}"; return 0; fi
    kill -0 "$client" 2>/dev/null || { echo "the client ended early (see $run/client.out)" >&2; return 1; }
    sleep 0.1
  done
  echo "timed out waiting for $1 window(s)" >&2; return 1
}
click() {  # click WINDOW LAYOUT CONTROL
  read -r x y < <(centre "$2" "$3")
  xdotool mousemove --sync --window "$1" "$x" "$y" click 1; sleep 0.3
}

login=$(wait_windows 2)
echo "start-up chain done: install report, version check and configuration; the login window is up"
click "$login" login.xml go_verify_btn
click "$login" login.xml mobile_code_1
xdotool type --delay 20 13800000000
click "$login" login.xml send_verify_btn
echo "asked for a text-message code for 13800000000"
click "$login" login.xml verify_code
xdotool type --delay 20 123456
click "$login" login.xml login_btn
main=$(wait_windows 1)
echo "signed in by text-message code"

# The home page fills: categories with their label groups, the user's games,
# the accelerators, and every tile's pictures, fetched and checked by digest.
requests() { curl -s --cacert "$root/tools/standin/certs/ca.pem" "https://localhost:$primary/__control/requests"; }
count() {  # count PATH (a prefix when it ends in "/"): calls of the stand-in so far
  requests | python3 -c '
import json, sys
p = sys.argv[1]
print(sum(1 for r in json.load(sys.stdin) if r["path"] == p or (p.endswith("/") and r["path"].startswith(p))))' "$1"
}
for _ in $(seq 100); do [ "$(count /files/pictures/)" -ge 50 ] && break; sleep 0.2; done
# The home page opens in its label view; the switch above it shows the tiles.
xdotool mousemove --sync --window "$main" 1120 108 click 1
sleep 1
mkdir -p "$demo"
shot="$demo/home.png"
import -window root "$shot"
echo "the home page with $(count /Box/Game/getGamesCategory) category list(s) and $(count /files/pictures/) pictures fetched: $shot"

# A game page: the first tile's picture above its "+" (the home page's tiles
# are 139 x 253, 39 apart, below the caption band of 86 and the title row of 44).
xdotool mousemove --sync --window "$main" $((90 + 69)) 180 click 1
for _ in $(seq 60); do [ "$(count /Box/Game/getGamesDetails)" -ge 1 ] && break; sleep 0.2; done
sleep 2
shot="$demo/game-page.png"
import -window root "$shot"
echo "a game page with its games, labels, links, slides and the first game's screenshots: $shot"

# A plugin installed into the game folder: the plugin tab, a search for
# "框架" (typed key by key), the first row's install button, the game's
# executable typed into the folder window, "安装".
xdotool mousemove --sync --window "$main" 210 180 click 1
sleep 1
details=$(count /Box/Game/getGamesPluginsDetails)
xdotool mousemove --sync --window "$main" 792 180 click 1; sleep 0.3
for key in ctrl+a BackSpace U6846 U67B6 Return; do xdotool key "$key"; sleep 0.1; done
for _ in $(seq 60); do [ "$(count /Box/Game/getGamesPluginsDetails)" -gt "$details" ] && break; sleep 0.2; done
sleep 1
xdotool mousemove --sync --window "$main" 875 272 click 1
folders=$(wait_windows 2)
click "$folders" selpluginpath.xml download_path_edit
xdotool key ctrl+a
xdotool type --delay 10 "$game/WowClassic.exe"
click "$folders" selpluginpath.xml ok_btn
config="$run/data/queloraplay/config.ini"
for _ in $(seq 150); do grep -qx 'installed=1' "$config" 2>/dev/null && break; sleep 0.2; done
grep -qx 'installed=1' "$config" || { echo "the plugin was not installed (see $run/prog/log.txt)" >&2; exit 1; }
sleep 1
shot="$demo/plugin-installed.png"
import -window root "$shot"
echo "plugin 团队框架增强 installed: $shot"
echo "its files went to $game/Interface/AddOns:"
(cd "$game/Interface/AddOns" && find . -type f | sed 's|^\./|  |' | sort)
echo "its record in $config:"
sed -n '/^\[plugin_102\]/,/^$/{/^$/!p}' "$config" | sed 's/^/  /'
echo "the client's files: $run/prog (setup.ini, log.txt, cache/), saved login: $run/config/quelorahub/user.reg"
