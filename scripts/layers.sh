#!/usr/bin/env bash
# Checks that every include between the product's folders goes down the
# layer order: a folder includes its own headers and those of folders of a
# lower rank, never those of its own rank or above, so no two libraries need
# each other. Prints each include against the order and fails when there is
# one. scripts/test.sh runs it before building; an argument names another
# tree to check than this one.
#
#   platform, skins (the generated skin headers)   0
#   uikit                                          1
#   core                                           2
#   api, webview, update, uninstall                3
#   install                                        4
#   ui                                             5
#   app (the client's entry)                       6
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A rank=(
  [platform]=0 [skins]=0
  [uikit]=1
  [core]=2
  [api]=3 [webview]=3 [update]=3 [uninstall]=3
  [install]=4
  [ui]=5
  [app]=6
)

wrong=0
for folder in "${!rank[@]}"; do
  [[ -d $folder ]] || continue
  while IFS=: read -r file line target; do
    if [[ -z ${rank[$target]+set} ]]; then
      echo "$file:$line: includes $target/, a folder outside the layer order"
      wrong=1
    elif [[ $target != "$folder" && ${rank[$target]} -ge ${rank[$folder]} ]]; then
      echo "$file:$line: $folder (layer ${rank[$folder]}) includes $target/ (layer ${rank[$target]})"
      wrong=1
    fi
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 |
             xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' |
             sed -E 's|^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)/.*|\1:\2:\3|')
done

if ((wrong)); then
  echo "layers: includes against the layer order (see scripts/layers.sh)" >&2
  exit 1
fi
echo "layers: every include follows the layer order"

# Nothing in a game's folders is removed or replaced but through the one gate
# (install/FolderGate.h): in install/ and ui/ only these files call what
# removes or renames over an entry, each for what is the client's own.
#   FolderGate.cpp       the gate itself
#   StagedUnpack.cpp     its staging folders, and moves into places the gate made free
#   PackageDownload.cpp  the client's downloads and their parts
#   InstallerWait.cpp    the private folder an installer ran from
#   DesktopEntry.cpp     the desktop and menu entries
#   FileChooser.cpp      the links it names the games' folders by, in a folder of its own
allowed='install/(FolderGate\.(h|cpp)|(StagedUnpack|PackageDownload|InstallerWait|DesktopEntry|FileChooser)\.cpp)'
removers='(RemoveTree|RemoveBelow|DeleteForGood|unlink|unlinkat|rmdir|rename|renameat2?|remove_all|std::remove|::remove|filesystem::remove)[[:space:]]*\('
found=$(grep -rnE "(^|[^[:alnum:]_.>])$removers" install ui --include='*.cpp' --include='*.h' |
          grep -vE "^($allowed):" | grep -vE "CFolderGate::DeleteForGood\(" || true)
if [[ -n $found ]]; then
  echo "$found"
  echo "layers: files removed or replaced outside install/FolderGate.h (see scripts/layers.sh)" >&2
  exit 1
fi
echo "layers: every removal in a game's folders passes the gate"
