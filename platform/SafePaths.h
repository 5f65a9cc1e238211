#pragma once
// Guards for deleting and writing by names that come from elsewhere (server
// deletion lists, uninstall manifests, archive entries): such a name may only
// ever reach below its own folder. And a recursive delete that never follows
// a symbolic link out of the tree it deletes.
//
// Names are checked lexically, after "\" has been turned into "/"; what
// lies on disk is checked as it is deleted (RemoveBelow).
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// "a/b", "a\\b", "./a": yes. "", ".", "a/..", "../x", "/x", "C:\\x",
// "C:x", and any name holding a control character (a zero byte would cut
// the name short where the system reads it): no. A safe name names something
// strictly below its folder.
bool IsSafeRelativeName(std::string_view name);

// True when text holds a character below U+0020, U+007F or one of
// U+0080..U+009F (UTF-8).
bool HasControlCharacter(std::string_view text);

// folder + "/" + name with "/" separators and "." parts dropped; empty when
// folder is empty or name is not safe.
std::string JoinInside(std::string_view folder, std::string_view name);

// True when path lies strictly below folder (not the folder itself), both
// taken lexically with "\" as "/", repeated "/" and "." parts ignored. A ".."
// part in either, a relative or empty folder: false.
bool IsStrictlyInside(std::string_view folder, std::string_view path);

// The part of path below folder ("a/b"), taken as IsStrictlyInside takes
// them; empty when path is not strictly inside folder.
std::string RelativeBelow(std::string_view folder, std::string_view path);

// path with "\" as "/", repeated "/" and "." parts dropped, no trailing "/".
std::string LexicalPath(std::string_view path);

// Folders that must never be taken for an install folder and deleted: "/",
// the home folder, the Wine prefix and its drive folders (drive_c, and
// whatever its drive links point at), and every folder that holds one of
// them. Relative paths and paths with ".." are refused as well.
bool IsProtectedFolder(std::string_view folder);

// A folder whose contents may be deleted by names from elsewhere (a
// deletion list, an uninstall manifest): an absolute path without control
// characters that IsProtectedFolder does not refuse.
bool IsUsableInstallFolder(std::string_view folder);

// Deletes a file, a symbolic link (the link, not what it points at) or a
// folder with everything below it; links inside are removed, never entered.
// True when nothing is left at path. Refuses "/" and an empty path.
bool RemoveTree(const std::string& path);

// Deletes what the safe relative name names below folder. The folder itself
// is opened as it is (the user chose it); below it every part but the last
// must be a real folder, never a link, and is opened that way, so that no
// link anywhere in the name leads the delete out. The last part goes as
// RemoveTree removes it, except the files for which spare(path) is true and
// the folders that still hold one (path: folder + "/" + the parts, as
// LexicalPath writes it).
struct RemoveBelowResult {
    bool found = false;   // the name named an entry below folder
    bool failed = false;  // something that should have gone is still there
};
RemoveBelowResult RemoveBelow(const std::string& folder, std::string_view name,
                              const std::function<bool(const std::string& path)>& spare = {});

} // namespace platform
