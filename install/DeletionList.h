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

namespace install {

// An install folder that may be deleted in (platform::IsUsableInstallFolder).
bool IsUsableInstallFolder(const std::wstring& folder);

// The paths a deletion list names below installDir, in list order (numbers
// read as their decimal text). Nothing (use the whole folder) when the body
// is not JSON (too deeply nested to read counts as not JSON) or holds no
// elements; entries that would leave the folder or hold a control character
// are left out, so a list of only such entries names nothing.
std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir);

// Deletes each path (a folder with everything in it, sparing keep) that lies
// strictly inside installDir, reached through real folders only: a link on
// the way makes the path name nothing. Missing ones are skipped. True when
// something could not be deleted.
bool DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                       const std::wstring& keep);

} // namespace install
