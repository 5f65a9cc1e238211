#!/usr/bin/env bash
# Makes the installer that the updater downloads: a self-extracting archive
# (Debian's makeself) holding the release programs and the install script.
#
#   scripts/package.sh [--programs DIR] [OUTPUT]
#
# It builds the release programs in build/release, unless --programs names a
# folder that holds them already, and writes OUTPUT (default
# build/package/queloraplay-setup-<version>.run). The archive, run:
#
#   ./queloraplay-setup-<version>.run [PREFIX]
#       installs as scripts/install.sh does;
#   ./queloraplay-setup-<version>.run update-install
#       finds the installed program folder through the product's uninstall
#       entry ("UninstallString" in $XDG_CONFIG_HOME/quelorahub/system.reg),
#       replaces the programs there and starts the new client. Nothing is
#       changed when a program cannot be replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

programs=""
output=""
while (($#)); do
  case $1 in
    --programs) programs=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) output=$1; shift ;;
  esac
done

command -v makeself >/dev/null || scripts/deps.sh
version=$(sed -n 's/^project(quelora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
output=${output:-$root/build/package/queloraplay-setup-$version.run}

names=(queloraplay queloraplay-update queloraplay-uninstall)
if [ -z "$programs" ]; then
  programs="$root/build/release"
  cmake -S . -B "$programs" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELORA_TESTS=OFF >/dev/null
  targets=(queloraplay update)
  if grep -q '^add_executable(uninstall ' CMakeLists.txt; then targets+=(uninstall); fi
  cmake --build "$programs" -j"$(nproc)" --target "${targets[@]}"
fi
[ -x "$programs/queloraplay" ] || { echo "package.sh: no queloraplay in $programs" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/build/release" "$stage/scripts"
for name in "${names[@]}"; do
  [ -f "$programs/$name" ] || continue
  cp "$programs/$name" "$stage/build/release/$name"
  # What a user runs needs no debugging sections (a script stays as it is).
  strip --strip-unneeded "$stage/build/release/$name" 2>/dev/null || true
  chmod 755 "$stage/build/release/$name"
done
[ -f scripts/install.sh ] && cp scripts/install.sh "$stage/scripts/install.sh"

cat >"$stage/setup.sh" <<'SETUP'
#!/usr/bin/env bash
# The installer's own start: an update of the installed programs, or a new
# install through scripts/install.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8
names=(queloraplay queloraplay-update queloraplay-uninstall)
entry='software\\microsoft\\windows\\currentversion\\uninstall\\quelorahub'

fail() { echo "queloraplay setup: $*" >&2; exit 1; }

# A text of the registry hive with its escapes undone: \\ \" \n ... and
# \xHHHH (UTF-16 units, surrogate pairs joined).
unescape() {
  local s=$1 out="" c hex high=""
  while [ -n "$s" ]; do
    c=${s:0:1}; s=${s:1}
    if [ "$c" != '\' ] || [ -z "$s" ]; then out+=$c; continue; fi
    c=${s:0:1}; s=${s:1}
    case $c in
      x)
        hex=""
        while ((${#hex} < 4)) && [[ ${s:0:1} == [0-9a-fA-F] ]]; do hex+=${s:0:1}; s=${s:1}; done
        [ -n "$hex" ] || { out+=x; continue; }
        local unit=$((16#$hex))
        if ((unit >= 0xD800 && unit < 0xDC00)); then high=$unit; continue; fi
        if [ -n "$high" ] && ((unit >= 0xDC00 && unit < 0xE000)); then
          printf -v c '\\U%08x' $(((high - 0xD800) * 0x400 + unit - 0xDC00 + 0x10000))
          high=""
        else
          printf -v c '\\u%04x' "$unit"
        fi
        printf -v c "$c"
        out+=$c ;;
      n) out+=$'\n' ;;
      t) out+=$'\t' ;;
      r) out+=$'\r' ;;
      *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# "UninstallString" of the uninstall entry in the product's machine hive.
uninstall_string() {
  local hive="${XDG_CONFIG_HOME:-$HOME/.config}/quelorahub/system.reg" line key inside=0
  [ -f "$hive" ] || return 1
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    if [[ $line == '['* ]]; then
      key=${line#[}; key=${key%%]*}
      if [ "${key,,}" = "$entry" ]; then inside=1; else inside=0; fi
      continue
    fi
    ((inside)) || continue
    if [[ ${line,,} == '"uninstallstring"="'*'"' ]]; then
      line=${line#*=\"}
      unescape "${line%\"}"
      return 0
    fi
  done <"$hive"
  return 1
}

update_install() {
  local uninstaller folder name staged=()
  uninstaller=$(uninstall_string) || fail "the product's uninstall entry was not found"
  folder=$(dirname -- "$uninstaller")
  [ "$(basename -- "$uninstaller")" = queloraplay-uninstall ] && [[ $folder == /* ]] && [ -d "$folder" ] ||
    fail "the uninstall entry names no program folder: $uninstaller"
  # Every new program is put beside its old one first; only when all are
  # there are they renamed over the old ones, so that a failed update leaves
  # the installed programs as they were.
  for name in "${names[@]}"; do
    [ -f "$here/build/release/$name" ] || continue
    if ! cp "$here/build/release/$name" "$folder/.$name.new" || ! chmod 755 "$folder/.$name.new"; then
      for name in "${staged[@]}"; do rm -f "$folder/.$name.new"; done
      rm -f "$folder/.$name.new"
      fail "cannot write into $folder"
    fi
    staged+=("$name")
  done
  for name in "${staged[@]}"; do mv -f "$folder/.$name.new" "$folder/$name"; done
  cd "$folder"
  setsid -f "$folder/queloraplay" </dev/null >/dev/null 2>&1
}

if [ "${1-}" = update-install ]; then
  update_install
elif [ -f "$here/scripts/install.sh" ]; then
  # The install script finds the programs in build/release beside it.
  cd "$here"
  exec bash scripts/install.sh "$@"
else
  fail "this package holds no install script"
fi
SETUP
chmod 755 "$stage/setup.sh"

mkdir -p "$(dirname "$output")"
makeself --nox11 --noprogress --quiet "$stage" "$output" "Quelora $version" ./setup.sh >/dev/null
echo "$output"
