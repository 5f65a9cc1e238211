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
#   ./queloraplay-setup-<version>.run update-install FOLDER
#       replaces the programs of the install whose program folder is FOLDER
#       (as `scripts/install.sh --update FOLDER` does) and starts the new
#       client; the updater runs it so, naming its own install. A failure
#       changes nothing and says why on stderr, with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

programs=""
output=""
while (($#)); do
  case $1 in
    --programs) programs=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) output=$1; shift ;;
  esac
done

command -v makeself >/dev/null || scripts/deps.sh
version=$(sed -n 's/^project(quelora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
output=${output:-$root/build/package/queloraplay-setup-$version.run}

if [ -z "$programs" ]; then
  programs="$root/build/release"
  scripts/build-release.sh queloraplay update uninstall install_entry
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
: >"$stage/.quelora-setup"

cat >"$stage/setup.sh" <<'SETUP'
#!/usr/bin/env bash
# The installer's own start: an update of the install whose program folder
# the updater names, or a new install through scripts/install.sh.
set -euo pipefail
# makeself runs this under umask 077; the install's folders are for everyone
# to read, as when scripts/install.sh is run directly.
umask 022
here=$(cd "$(dirname "$0")" && pwd)

# makeself unpacks into $TMPDIR/selfgz<its process id><a random number>; a
# kill leaves that folder behind. Those of earlier runs go now: folders that
# hold nothing but what this installer unpacks (or nothing yet) and whose
# makeself no longer runs.
makeself_runs() { # makeself_runs PID: a process that runs a makeself archive
  local script
  [ -r "/proc/$1/stat" ] && ! grep -q ') Z ' "/proc/$1/stat" || return 1
  script=$(tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | sed -n 2p) || return 1
  case $script in /*) ;; *) script="/proc/$1/cwd/$script" ;; esac
  [ -f "$script" ] && head -c 64 -- "$script" 2>/dev/null | grep -q 'generated using Makeself'
}
in_use() {
  local digits=${1##*/selfgz} i
  [[ $digits =~ ^[0-9]+$ ]] || return 0
  for ((i = 1; i < ${#digits}; i++)); do makeself_runs "${digits:0:i}" && return 0; done
  return 1
}
ours() {
  local f
  for f in "$1"/* "$1"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    case ${f##*/} in programs|scripts|setup.sh|.quelora-setup) ;; *) return 1 ;; esac
  done
  return 0
}
for old in "${TMPDIR:-/tmp}"/selfgz*/; do
  old=${old%/}
  [ "$old" != "$here" ] && [ -O "$old" ] && [ ! -L "$old" ] || continue
  if ours "$old" && ! in_use "$old"; then rm -rf -- "$old"; fi
done

if [ "${1-}" = update-install ]; then
  folder=${2:-}
  [ -n "$folder" ] || { echo "queloraplay setup: update-install needs the program folder" >&2; exit 2; }
  bash "$here/scripts/install.sh" --programs "$here/programs" --update "$folder"
  cd "$folder"
  setsid -f "$folder/queloraplay" </dev/null >/dev/null 2>&1
else
  exec bash "$here/scripts/install.sh" --programs "$here/programs" "$@"
fi
SETUP
chmod 755 "$stage/setup.sh"

mkdir -p "$(dirname "$output")"
# gzip's own level: makeself's -9 takes three to six times as long for
# programs of some megabytes and makes the installer under 1.5% smaller.
makeself --nox11 --noprogress --quiet --complevel 6 "$stage" "$output" "Quelora $version" ./setup.sh >/dev/null
echo "$output"
