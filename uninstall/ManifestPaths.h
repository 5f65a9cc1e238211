#pragma once
// Which path a name of the uninstall manifest may delete. The manifest names
// files and folders relative to the install folder; a name is only ever
// allowed to reach strictly below that folder, never the folder itself, and
// never through a symbolic link that a folder on the way was replaced with.
#include <string>
#include <string_view>

namespace uninstaller {

// True for a name holding a control character (below U+0020, or DEL).
bool HasControlCharacter(std::string_view name);

// An install folder whose listed names may be deleted: an absolute path,
// without ".." parts, that is none of the folders that must never be taken
// for one ("/", the home folder, the Wine prefix and its drives, and the
// folders above them).
bool IsUsableInstallFolder(std::string_view folder);

// The path that the manifest's name stands for inside folder, or empty when
// it must not be deleted: an empty, absolute or drive name, a ".." part, a
// name that comes back to the folder itself ("." or "./"), a control
// character, or a folder on the way inside the install folder that is a
// symbolic link (or no folder at all). The last part itself may be a link:
// deleting it removes the link only.
std::string ManifestTarget(std::string_view folder, std::string_view name);

} // namespace uninstaller
