#pragma once
// Guards for deleting and writing by names that come from elsewhere (server
// deletion lists, uninstall manifests, archive entries): such a name may only
// ever reach below its own folder. And a recursive delete that never follows
// a symbolic link out of the tree it deletes.
//
// Names are checked lexically, after "\" has been turned into "/".
#include <string>
#include <string_view>

namespace platform {

// "a/b", "a\\b", "./a": yes. "", ".", "a/..", "../x", "/x", "C:\\x",
// "C:x": no. A safe name names something strictly below its folder.
bool IsSafeRelativeName(std::string_view name);

// folder + "/" + name with "/" separators and "." parts dropped; empty when
// folder is empty or name is not safe.
std::string JoinInside(std::string_view folder, std::string_view name);

// True when path lies strictly below folder (not the folder itself), both
// taken lexically with "\" as "/", repeated "/" and "." parts ignored. A ".."
// part in either, a relative or empty folder: false.
bool IsStrictlyInside(std::string_view folder, std::string_view path);

// Folders that must never be taken for an install folder and deleted: "/",
// the home folder, the Wine prefix and its drive folders (drive_c, and
// whatever its drive links point at), and every folder that holds one of
// them. Relative paths and paths with ".." are refused as well.
bool IsProtectedFolder(std::string_view folder);

// Deletes a file, a symbolic link (the link, not what it points at) or a
// folder with everything below it; links inside are removed, never entered.
// True when nothing is left at path. Refuses "/" and an empty path.
bool RemoveTree(const std::string& path);

} // namespace platform
