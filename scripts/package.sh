#!/usr/bin/env bash
# Makes the installer that the updater downloads: a self-extracting archive
# (Debian's makeself) holding the release programs and scripts/install.sh.
#
#   scripts/package.sh [--programs DIR] [OUTPUT]
#
# It builds the release programs in build/release, unless --programs names a
# folder that holds them already (as scripts/install.sh takes them), and
# writes OUTPUT (default build/package/queloraplay-setup-<version>.run). The
# archive, run:
#
#   ./queloraplay-setup-<version>.run [PREFIX]
#       installs through scripts/install.sh, as `scripts/install.sh PREFIX`
#       does;
#   ./queloraplay-setup-<version>.run update-install
#       finds the installed program folder through the product's uninstall
#       entry (the folder of its "UninstallString"), replaces the programs
#       there and starts the new client. Nothing is changed when a program
#       cannot be replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

programs=""
output=""
while (($#)); do
  case $1 in
    --programs) programs=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) output=$1; shift ;;
  esac
done

command -v makeself >/dev/null || scripts/deps.sh
version=$(sed -n 's/^project(quelora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
output=${output:-$root/build/package/queloraplay-setup-$version.run}

if [ -z "$programs" ]; then
  programs="$root/build/release"
  cmake -S . -B "$programs" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELORA_TESTS=OFF >/dev/null
  cmake --build "$programs" -j"$(nproc)"
fi
for needed in queloraplay queloraplay-update queloraplay-uninstall queloraplay-install-entry; do
  [ -x "$programs/$needed" ] || { echo "package.sh: no $needed in $programs" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/programs" "$stage/scripts"
for name in queloraplay queloraplay-update queloraplay-uninstall queloraplay-install-entry; do
  cp "$programs/$name" "$stage/programs/$name"
  # What a user runs needs no debugging sections (a script stays as it is).
  strip --strip-unneeded "$stage/programs/$name" 2>/dev/null || true
  chmod 755 "$stage/programs/$name"
done
[ ! -f "$programs/queloraplay.svg" ] || cp "$programs/queloraplay.svg" "$stage/programs/"
cp scripts/install.sh "$stage/scripts/install.sh"

cat >"$stage/setup.sh" <<'SETUP'
#!/usr/bin/env bash
# The installer's own start: an update of the installed programs, or a new
# install through scripts/install.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "queloraplay setup: $*" >&2; exit 1; }

update_install() {
  local folder name mode staged=()
  # The folder of the entry's "UninstallString", read through the programs'
  # own registry layer.
  folder=$("$here/programs/queloraplay-install-entry" --folder) || fail "the product's uninstall entry was not found"
  folder=${folder%/}
  [[ $folder == /* ]] && [ -f "$folder/queloraplay-uninstall" ] ||
    fail "the uninstall entry names no installed program folder: $folder"
  # Every new file is put beside its old one first; only when all are there
  # are they renamed over the old ones, so that a failed update leaves the
  # installed programs as they were. A running program keeps its file.
  for name in queloraplay queloraplay-update queloraplay-uninstall queloraplay.svg; do
    [ -f "$here/programs/$name" ] || continue
    mode=755
    if [ "$name" = queloraplay.svg ]; then mode=644; fi
    if ! cp "$here/programs/$name" "$folder/.$name.new" || ! chmod "$mode" "$folder/.$name.new"; then
      rm -f "$folder/.$name.new"
      for name in "${staged[@]}"; do rm -f "$folder/.$name.new"; done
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
else
  exec bash "$here/scripts/install.sh" --programs "$here/programs" "$@"
fi
SETUP
chmod 755 "$stage/setup.sh"

mkdir -p "$(dirname "$output")"
makeself --nox11 --noprogress --quiet "$stage" "$output" "Quelora $version" ./setup.sh >/dev/null
echo "$output"
