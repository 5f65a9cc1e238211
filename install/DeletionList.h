#pragma once
// A plugin's deletion list as the web service sends it, and the deletions
// it names. Nothing outside the install folder is ever deleted: an entry
// that is absolute, names a drive, holds a ".." part or a control character,
// or names the folder itself is left out, a link anywhere on the way to an
// entry makes it name nothing, and "/", the home folder, the Wine prefix and
// its drive folders (and any folder holding one of them) are never an
// install folder (platform::IsProtectedFolder).
#include <optional>
#include <string>
#include <vector>

#include "install/FolderGate.h"

namespace install {

// An install folder that may be deleted in (platform::IsUsableInstallFolder).
bool IsUsableInstallFolder(const std::wstring& folder);

// Whether body is a deletion list that can be read: a JSON array (or
// object) within the reader's depth. Anything else is no answer about the
// plugin's files.
bool IsReadableDeletionList(const std::string& body);

// The paths a deletion list names below installDir, in list order (numbers
// read as their decimal text). Nothing when the list cannot be read;
// entries that would leave the folder or hold a control character are left
// out, so an empty list, or one of only such entries, names nothing.
std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir);

// Moves each path (a folder with everything in it, sparing keep) that lies
// strictly inside installDir to the Trash, reached through real folders
// only: a link on the way makes the path name nothing. Missing ones are
// skipped.
TrashOutcome DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                               const std::wstring& keep);

} // namespace install
