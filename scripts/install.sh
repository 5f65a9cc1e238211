#!/usr/bin/env bash
# Installs Quelora for the current user; no root needed.
#
#   scripts/install.sh [--programs DIR] [PREFIX]
#   scripts/install.sh --programs DIR --update FOLDER
#
# PREFIX defaults to ~/.local; the program folder is PREFIX/lib/quelora.
# --update replaces the programs of the install whose program folder is
# FOLDER and leaves its entries as they are (the installer package does this
# for the updater, which names its own install).
#
# The program folder:
#   bin-<stamp>/            the programs of one version: queloraplay,
#                           queloraplay-update, queloraplay-uninstall (stripped)
#                           and the icon queloraplay.svg
#   bin -> bin-<stamp>      the link that names the version in use
#   queloraplay -> bin/queloraplay, and the same for queloraplay-update,
#                           queloraplay-uninstall and queloraplay.svg: the
#                           names the entries and the uninstall entry use
#   uninstall.dat           the uninstaller's manifest (below)
#   setup.ini, setup.ini.lock, log.txt, cache/, update/, downfile/, Tarnwick/
#                           what the programs make beside themselves
# The programs take the folder above their version folder as their program
# folder. An install or an update writes the new programs into a new
# bin-<stamp> folder and then switches the link "bin" to it in one rename, so
# that the install holds the old programs or the new ones, whole, whenever it
# stops. The next run removes every bin-* folder that "bin" does not name and
# the link .bin.new, which is what a run cut before or after the switch
# leaves, with the temporary names .uninstall.dat.new and .<name>.link.
#
# uninstall.dat is a JSON array of objects, written (by rename) before any
# name it lists is made and again after a folder it lists is gone:
#   {"name": N}             a file, folder or link of the program folder,
#                           relative to it (links are deleted as links);
#                           it lists every name above, also those not there
#   {"created_folder": P}   an absolute folder that this install made and
#                           that was not there before: those above the
#                           program folder, the desktop folder, the
#                           applications folder, the configuration folder
#                           above the hive's, and those above them; the
#                           uninstaller removes each that is empty, the
#                           deepest first
#
# The entries:
#   - the uninstall entry in the product's registry hive
#     ($XDG_CONFIG_HOME/quelorahub/system.reg): "UninstallString" names the
#     program folder's queloraplay-uninstall, "DisplayShortcut" the desktop
#     entry Quelora.desktop on the user's desktop;
#   - that desktop entry, and the menu entries
#     $XDG_DATA_HOME/applications/Quelora/启动Quelora.desktop and
#     卸载Quelora.desktop.
# Each of them names the program folder, so an entry shows which install it
# belongs to; with two installs they belong to the one installed last. Each
# entry names its program in TryExec too, so that menus hide it once the
# program is gone. The product's hive also records each install's program
# folder (under SOFTWARE\quelorahub\Installs), so that an uninstall keeps
# what the installs share while another install is there.
#
# Refused before anything is written: a PREFIX or HOME that is not UTF-8 or
# holds a control character, a program folder that is HOME or holds it, and
# any place to be written that cannot be.
#
# Without --programs the release programs are built first in build/release
# (only what changed is rebuilt) and their debug information is kept in
# build/release/debug/, named by a debug link in each installed program.
# With --programs DIR they are taken from DIR as they are: DIR holds
# queloraplay, queloraplay-uninstall and queloraplay-install-entry (the helper
# that writes the registry entry; it is not installed), and
# queloraplay-update and queloraplay.svg when there are any. The
# QUELORA_PROGRAMS environment variable does the same as --programs.
#
# Safe to run again: the programs are switched as above (a running client
# keeps the program it started with) and the entries are written anew.
# config.ini and the rest of the user's data are never touched.
set -euo pipefail
# Folders and files for everyone to read, whatever the caller's umask (the
# installer package runs this under 077).
umask 022

fail() { echo "install.sh: $*" >&2; exit 1; }

programs=${QUELORA_PROGRAMS:-}
prefix=
update=
while (($#)); do
  case $1 in
    --programs) programs=${2:?--programs needs a folder}; shift 2 ;;
    --programs=*) programs=${1#*=}; shift ;;
    --update) update=${2:?--update needs the program folder}; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$prefix" ] || { echo "install.sh: one PREFIX only" >&2; exit 2; }; prefix=$1; shift ;;
  esac
done

: "${HOME:?install.sh: HOME is not set}"
# A name the entries and the manifest can carry: UTF-8 without control
# characters.
check_name() { # check_name WHAT VALUE
  case $2 in *[[:cntrl:]]*) fail "$1 holds a control character" ;; esac
  printf '%s' "$2" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || fail "$1 is not valid UTF-8 text: $2"
}
check_name HOME "$HOME"
home=$(realpath -m -- "$HOME")

if [ -n "$update" ]; then
  [ -n "$programs" ] || fail "--update needs --programs"
  [ -z "$prefix" ] || fail "--update takes no PREFIX"
  check_name "the program folder" "$update"
  dest=$(realpath -m -- "$update")
  [ -f "$dest/uninstall.dat" ] && [ -e "$dest/queloraplay" ] ||
    fail "no install of Quelora in $dest (moved or removed?)"
else
  prefix=${prefix:-$HOME/.local}
  check_name PREFIX "$prefix"
  prefix=$(realpath -m -- "$prefix")
  dest="$prefix/lib/quelora"
fi
case $dest/ in
  "$home"/) fail "the program folder would be the home folder $home" ;;
esac
case $home/ in
  "$dest"/*) fail "the program folder $dest would hold the home folder" ;;
esac

if [ -z "$programs" ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  "$root/scripts/deps.sh"
  programs="$root/build/release"
  "$root/scripts/build-release.sh" queloraplay update uninstall install_entry
  debug="$programs/debug"
fi
programs=$(realpath -- "$programs")
for needed in queloraplay queloraplay-uninstall queloraplay-install-entry; do
  [ -x "$programs/$needed" ] || fail "$programs/$needed is missing"
done

# Every place written below, checked before the first write: the nearest
# folder that is there must be a folder this user may write into.
writable() { # writable FOLDER
  local f=$1
  while [ ! -e "$f" ] && [ ! -L "$f" ]; do f=$(dirname -- "$f"); done
  [ -d "$f" ] && [ -w "$f" ] && [ -x "$f" ] || fail "cannot write into $f (needed for $1)"
}
entry=$programs/queloraplay-install-entry
config_home=${XDG_CONFIG_HOME:-}
case $config_home in /*) ;; *) config_home="$HOME/.config" ;; esac
data_home=${XDG_DATA_HOME:-}
case $data_home in /*) ;; *) data_home="$HOME/.local/share" ;; esac
applications="$data_home/applications"
menu="$applications/Quelora"
writable "$dest"
if [ -z "$update" ]; then
  desktop=$("$entry" --desktop) || fail "cannot tell the desktop folder"
  check_name "the desktop folder" "$desktop"
  check_name XDG_DATA_HOME "$data_home"
  writable "$config_home/quelorahub"
  writable "$desktop"
  writable "$menu"
  # A file in the way of a folder, or an entry that cannot be replaced.
  for f in "$desktop/Quelora.desktop" "$menu/启动Quelora.desktop" "$menu/卸载Quelora.desktop"; do
    [ ! -e "$f" ] || [ -f "$f" ] || fail "$f is in the way and not a file"
  done
fi

json_string() { # a UTF-8 text without control characters as a JSON string, in REPLY
  local s=${1//\\/\\\\}
  REPLY="\"${s//\"/\\\"}\""
}

tops=(queloraplay queloraplay-update queloraplay-uninstall queloraplay.svg)
data_names=(uninstall.dat setup.ini setup.ini.lock log.txt cache update downfile Tarnwick)
# What a run writes before it renames it into place.
temporary=(.uninstall.dat.new)
for name in "${tops[@]}"; do temporary+=(".$name.link"); done
created=()
# The folders this install made for its entries, from an earlier run too.
if [ -f "$dest/uninstall.dat" ]; then
  while IFS= read -r f; do created+=("$f"); done < <(
    sed -n 's/.*{"created_folder": "\(.*\)"}.*/\1/p' "$dest/uninstall.dat" | sed 's/\\"/"/g; s/\\\\/\\/g')
fi
manifest() { # manifest EXTRA_NAME...: the names of the folder and those given
  local names=() f sep= text tmp="$dest/.uninstall.dat.new"
  for f in "$dest"/bin-*; do [ -e "$f" ] && names+=("${f##*/}"); done
  names+=("$@" bin .bin.new "${tops[@]}" "${data_names[@]}" "${temporary[@]}")
  text='['
  for f in "${names[@]}"; do json_string "$f"; text+="$sep"$'\n'"  {\"name\": $REPLY}"; sep=,; done
  for f in "${created[@]}"; do json_string "$f"; text+="$sep"$'\n'"  {\"created_folder\": $REPLY}"; sep=,; done
  text+=$'\n]'
  # Whatever a kill or a power cut stops, the manifest in place is whole:
  # the text is made by this shell alone, goes to a temporary file, reaches
  # the disk, is read back, and only then takes the manifest's name (after a
  # power cut the old name may come back: also whole).
  printf '%s\n' "$text" >"$tmp"
  chmod 644 -- "$tmp"
  sync -- "$tmp"
  [ "$(cat -- "$tmp")" = "$text" ] || fail "cannot write $dest/uninstall.dat"
  mv -f -- "$tmp" "$dest/uninstall.dat"
}
# Version folders that "bin" does not name: an older version, or what a cut
# run left.
unused_versions() {
  local current f
  current=$(readlink -- "$dest/bin" 2>/dev/null) || current=
  for f in "$dest"/bin-*; do
    [ -e "$f" ] && [ "${f##*/}" != "$current" ] && printf '%s\0' "$f"
  done
  return 0
}

# The folders above the program folder that this install makes go with it.
f=$(dirname -- "$dest")
while [ ! -d "$f" ]; do created+=("$f"); f=$(dirname -- "$f"); done
mkdir -p -- "$dest"
# What a cut run left goes first.
for f in .bin.new "${temporary[@]}"; do rm -f -- "${dest:?}/$f"; done
while IFS= read -r -d '' f; do rm -rf -- "$f"; done < <(unused_versions)

version="bin-$(date +%Y%m%d%H%M%S)-$$"
manifest "$version"
mkdir -- "$dest/$version"
for program in queloraplay queloraplay-update queloraplay-uninstall; do
  if [ ! -x "$programs/$program" ]; then
    echo "install.sh: no $program in $programs; installed without it" >&2
    continue
  fi
  target="$dest/$version/$program"
  cp -- "$programs/$program" "$target"
  # What a user runs needs no debugging sections; the build keeps them apart.
  if [ "$(head -c4 -- "$target" | od -An -c | tr -d ' ')" = 177ELF ] && command -v strip >/dev/null; then
    if [ -n "${debug:-}" ]; then
      mkdir -p -- "$debug"
      objcopy --only-keep-debug -- "$target" "$debug/$program.debug"
      strip --strip-unneeded -- "$target"
      (cd "$debug" && objcopy --add-gnu-debuglink="$program.debug" -- "$target")
    else
      strip --strip-unneeded -- "$target"
    fi
  fi
  chmod 755 -- "$target"
done
if [ -f "$programs/queloraplay.svg" ]; then
  cp -- "$programs/queloraplay.svg" "$dest/$version/queloraplay.svg"
  chmod 644 -- "$dest/$version/queloraplay.svg"
fi

# The switch.
ln -s -- "$version" "$dest/.bin.new"
mv -T -- "$dest/.bin.new" "$dest/bin"
# The stable names (once; an install of the layout before version folders
# had the programs themselves there).
for name in "${tops[@]}"; do
  [ "$(readlink -- "$dest/$name" 2>/dev/null)" = "bin/$name" ] && continue
  ln -sfn -- "bin/$name" "$dest/.$name.link"
  mv -T -- "$dest/.$name.link" "$dest/$name"
done
while IFS= read -r -d '' f; do rm -rf -- "$f"; done < <(unused_versions)
manifest

if [ -n "$update" ]; then
  echo "Quelora in $dest is updated"
  exit 0
fi

# The folders for the entries; those made here are recorded so that the
# uninstaller can take them away again.
make_folder() { # make_folder FOLDER: the folder and those above it made
  local f=$1 new=()
  while [ ! -d "$f" ]; do new+=("$f"); f=$(dirname -- "$f"); done
  ((${#new[@]})) || return 0
  created+=("${new[@]}")
  manifest
  mkdir -p -- "$1"
}
make_folder "$desktop"
make_folder "$applications"
mkdir -p -- "$menu"

# The hive keeps its own folder private; the folder above is a usual one.
make_folder "$config_home"
# The uninstall entry, the install's record, the desktop entry and the menu
# entries, written by the code the uninstaller writes them with when it hands
# them to an install that remains.
shortcut=$("$entry" "$dest") || fail "cannot write the entries"

echo "Quelora is installed in $dest"
echo "  menu entries: $menu/"
echo "  desktop entry: $shortcut"
echo "To remove it: the menu entry 卸载Quelora, or $dest/queloraplay-uninstall"
