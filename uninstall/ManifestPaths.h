#pragma once
// Which install folder the uninstall manifest's names may be deleted in. The
// names themselves go through platform::RemoveBelow: only ever strictly
// below that folder, never the folder itself, and never through a symbolic
// link that a folder on the way was replaced with.
#include <string_view>

namespace uninstaller {

// An install folder whose listed names may be deleted: an absolute path,
// without ".." parts or control characters, that is none of the folders
// that must never be taken for one ("/", the home folder, the Wine prefix
// and its drives, and the folders above them).
bool IsUsableInstallFolder(std::string_view folder);

} // namespace uninstaller
