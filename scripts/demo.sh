#!/usr/bin/env bash
# The README's demo command: builds the release programs, installs them with
# scripts/install.sh into a private prefix and HOME under build/demo/, and
# runs the client there against the local stand-in web service.
#
# With a display the installed client opens there and the demo ends when the
# client does: its close button (on a desktop with a tray it closes to the
# tray, and "退出程序" in the tray menu ends it), or closing the login window.
#
# Without one the demo walks the whole road under its own Xvfb, as a person
# would (keys and clicks through the X server), and says what happened at each step: the install by
# scripts/install.sh, the first start and its install report, a sign-in by
# text-message code, the home page and a game page, a plugin, a one-click
# pack, a local add-on update and an accelerator (its real installer under
# Wine, in a Wine prefix it makes) each installed and removed again, a newer
# version announced whose updater fetches, checks and runs the installer
# that scripts/package.sh makes, a second install in another prefix that the
# update leaves alone, started from the menu and removed by the uninstaller
# started from its menu entry while the first install goes on, and the first
# install removed by its own uninstaller. Its screenshots go to build/demo/. That road is the end-to-end test
# program tests/e2eroad, built here in the release tree.
#
# Everything it starts is stopped again; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh

build="$root/build/release"
demo="$root/build/demo"

if [ -z "${DISPLAY:-}" ]; then
  scripts/build-release.sh --tests test_e2eroad
  rm -rf "$demo"
  mkdir -p "$demo/tmp"
  echo "walking the road (a few minutes; the Wine prefix is made once, on the first run)"
  echo "(paths below lie in the road's temporary folders, removed at its end)"
  # Each step's line as it happens, and what gtest says of a step that
  # failed; the whole output goes to road.log. The road's own folders (its
  # prefix and HOME, the Wine prefix) are temporary, and so are those that
  # Wine's servers keep under TMPDIR (/tmp when unset), which outlive them.
  set +e
  QUELORA_TEST_TMP="$demo/tmp" TMPDIR="$demo/tmp" QUELORA_SCREENSHOTS="$demo" \
    "$build/tests/test_e2eroad" --gtest_brief=1 2>&1 |
    tee "$demo/road.log" |
    grep --line-buffered -E '^road: |Failure|^Expected|^  Actual|^Value of|^Which is|FAILED|SKIPPED|PASSED' |
    sed -u -e 's/^road: //' -e "s|$demo/e2e-road-|build/demo/e2e-road-|" -e "s|$demo/tmp/t\.[A-Za-z0-9]*/||g"
  status=${PIPESTATUS[0]}
  set -e
  rm -rf "$demo/tmp"
  if [ "$status" -ne 0 ]; then
    # What stopped it, where the filter above shows only gtest's summary (an
    # exception in a suite's set-up, such as Wine failing to start).
    awk '/exception with description/ { shown = 1 } shown { print } /thrown in/ { shown = 0 }' "$demo/road.log" >&2
    echo "the road stopped early (exit $status); the whole output is in $demo/road.log" >&2
    exit "$status"
  fi
  echo "screenshots of every step: $demo/e2e-road-*.png; the whole output: $demo/road.log"
  exit 0
fi

scripts/build-release.sh queloraplay update uninstall install_entry

run="$demo/run"
rm -rf "$run"
mkdir -p "$run/home" "$run/config" "$run/data" "$run/runtime"
chmod 700 "$run/runtime"
user_env=(
  HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data"
  XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/runtime"
)
env "${user_env[@]}" scripts/install.sh --programs "$build" "$run/prefix"
prog="$run/prefix/lib/quelora"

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

echo "opening the client on $DISPLAY; it signs in with 13800000000 (code 123456, password abc12345)"
echo "World of Warcraft for its plugins (in the folder window): $game/WowClassic.exe"
env "${user_env[@]}" \
  QUELORA_API_BASE="https://localhost:$primary" QUELORA_FALLBACK_BASE="https://127.0.0.1:$fallback" \
  QUELORA_CA_FILE="$root/tools/standin/certs/ca.pem" "$prog/queloraplay"
echo "client ended; its files are in $prog; to remove the install: $prog/queloraplay-uninstall" \
  "with HOME=$run/home XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data"
