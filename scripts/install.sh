#!/usr/bin/env bash
# Installs Quelora for the current user; no root needed.
#
#   scripts/install.sh [--programs DIR] [PREFIX]
#
# PREFIX defaults to ~/.local. The programs go into the program folder
# PREFIX/lib/quelora/: queloraplay, queloraplay-update, queloraplay-uninstall
# and the icon queloraplay.svg. Then the script writes
#   - PREFIX/lib/quelora/uninstall.dat, the uninstaller's manifest: every
#     file and folder of the program folder, relative to it (the installed
#     files, and those the programs make beside themselves: setup.ini and
#     the lock file its writers share, log.txt, cache/, update/, downfile/,
#     Tarnwick/);
#   - the uninstall entry in the product's registry hive
#     ($XDG_CONFIG_HOME/quelorahub/system.reg): "UninstallString" names the
#     program folder's queloraplay-uninstall, "DisplayShortcut" the desktop
#     entry Quelora.desktop on the user's desktop, which is written too;
#   - the menu entries $XDG_DATA_HOME/applications/Quelora/启动Quelora.desktop
#     and 卸载Quelora.desktop.
#
# Without --programs the release programs are built first in build/release
# (only what changed is rebuilt). With --programs DIR they are taken from DIR
# as they are: DIR holds queloraplay, queloraplay-uninstall and
# queloraplay-install-entry (the helper that writes the registry entry; it is
# not installed), and queloraplay-update and queloraplay.svg when there are
# any. The QUELORA_PROGRAMS environment variable does the same as --programs.
#
# Safe to run again: files are replaced (a running client keeps the program
# it started with) and the entries are written anew. config.ini and the
# rest of the user's data are never touched.
set -euo pipefail

programs=${QUELORA_PROGRAMS:-}
prefix=
while (($#)); do
  case $1 in
    --programs) programs=${2:?--programs needs a folder}; shift 2 ;;
    --programs=*) programs=${1#*=}; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$prefix" ] || { echo "install.sh: one PREFIX only" >&2; exit 2; }; prefix=$1; shift ;;
  esac
done

: "${HOME:?install.sh: HOME is not set}"
prefix=${prefix:-$HOME/.local}
case $prefix in
  *[[:cntrl:]]*) echo "install.sh: PREFIX holds a control character" >&2; exit 2 ;;
esac
prefix=$(realpath -m -- "$prefix")

if [ -z "$programs" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  "$root/scripts/deps.sh"
  programs="$root/build/release"
  cmake -S "$root" -B "$programs" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELORA_TESTS=OFF >/dev/null
  cmake --build "$programs" -j"$(nproc)"
fi
programs=$(realpath -- "$programs")

for needed in queloraplay queloraplay-uninstall queloraplay-install-entry; do
  if [ ! -x "$programs/$needed" ]; then
    echo "install.sh: $programs/$needed is missing" >&2
    exit 1
  fi
done

dest="$prefix/lib/quelora"
mkdir -p -- "$dest"

# A new file beside the old one, renamed over it: a running program keeps
# its file, and a reader never sees half a file.
put() { # put SOURCE NAME MODE
  local tmp="$dest/.$2.new"
  cp -- "$1" "$tmp"
  chmod "$3" -- "$tmp"
  mv -f -- "$tmp" "$dest/$2"
}
write() { # write PATH MODE < content
  local tmp
  tmp="$(dirname -- "$1")/.$(basename -- "$1").new"
  cat >"$tmp"
  chmod "$2" -- "$tmp"
  mv -f -- "$tmp" "$1"
}

installed=()
for program in queloraplay queloraplay-update queloraplay-uninstall; do
  if [ -x "$programs/$program" ]; then
    put "$programs/$program" "$program" 755
    installed+=("$program")
  else
    echo "install.sh: no $program in $programs; installed without it" >&2
  fi
done
icon=
if [ -f "$programs/queloraplay.svg" ]; then
  put "$programs/queloraplay.svg" queloraplay.svg 644
  installed+=(queloraplay.svg)
  icon="$dest/queloraplay.svg"
fi

# The manifest: one {"name": ...} per file or folder. Every name here is
# plain ASCII, so it needs no JSON escaping.
{
  printf '['
  sep=
  for name in "${installed[@]}" uninstall.dat setup.ini setup.ini.lock log.txt cache update downfile Tarnwick; do
    printf '%s\n  {"name": "%s"}' "$sep" "$name"
    sep=,
  done
  printf '\n]\n'
} | write "$dest/uninstall.dat" 644

# Desktop entry values: a string value escapes "\"; an Exec argument is
# quoted, with '"', '`', '$' and '\' escaped inside the quotes and '%'
# doubled, and then escaped as a string value.
string_value() {
  local s=$1
  printf '%s' "${s//\\/\\\\}"
}
exec_value() {
  local s=$1
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//\`/\\\`}
  s=${s//\$/\\\$}
  s=${s//%/%%}
  string_value "\"$s\""
}
desktop_entry() { # desktop_entry NAME PROGRAM
  printf '[Desktop Entry]\n'
  printf 'Type=Application\n'
  printf 'Name=%s\n' "$1"
  printf 'Exec=%s\n' "$(exec_value "$dest/$2")"
  printf 'Path=%s\n' "$(string_value "$dest")"
  [ -z "$icon" ] || printf 'Icon=%s\n' "$(string_value "$icon")"
  printf 'Terminal=false\n'
  printf 'Categories=Game;\n'
}

shortcut=$("$programs/queloraplay-install-entry" "$dest")
mkdir -p -- "$(dirname -- "$shortcut")"
desktop_entry Quelora queloraplay | write "$shortcut" 755

data_home=${XDG_DATA_HOME:-}
case $data_home in /*) ;; *) data_home="$HOME/.local/share" ;; esac
menu="$data_home/applications/Quelora"
mkdir -p -- "$menu"
desktop_entry 启动Quelora queloraplay | write "$menu/启动Quelora.desktop" 644
desktop_entry 卸载Quelora queloraplay-uninstall | write "$menu/卸载Quelora.desktop" 644

echo "Quelora is installed in $dest"
echo "  menu entries: $menu/"
echo "  desktop entry: $shortcut"
echo "To remove it: the menu entry 卸载Quelora, or $dest/queloraplay-uninstall"
