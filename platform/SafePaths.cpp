/*
 * Checks paths as text and deletes files and folder trees without following links inside them. The
 * text checks all split a path with Components, so they agree on what its parts are, and they
 * compare whole parts. Deletion works relative to open folder descriptors: RemoveEntryAt and
 * RemoveContents call each other down the tree and pass up the worst outcome. RemoveBelow joins
 * the two, checking the name as text and then walking to it one real folder at a time.
 */
#include "platform/SafePaths.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/WinePaths.h"

namespace platform {

namespace {

// Components of a path with "\" taken as "/", empty and "." parts dropped.
std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the end with a made-up "/", which flushes the last part. "a\.//b" gives
    // "a" and "b"; ".." is kept for HasDotDot to find.
    for (size_t i = 0; i <= path.size(); ++i) {
        char c = i < path.size() ? path[i] : '/';
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

bool HasDotDot(const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (p == "..") return true;
    return false;
}

bool IsAbsolute(std::string_view path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

bool HasDriveLetter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Empty when the path cannot be resolved, for example because it does not exist.
std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// What a delete left behind: nothing, only spared files (and the folders
// that hold them), or something it should have removed.
enum class Left { Nothing, Spared, Something };

// Relies on the order of Left's values, from Nothing up to Something.
Left Worse(Left a, Left b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

using Spare = std::function<bool(const std::string&)>;

std::string Below(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

Left RemoveContents(int fd, const std::string& path, const Spare& spare);

// Removes the entry name of the folder dirFd, whose path is path; links are
// removed, never entered.
Left RemoveEntryAt(int dirFd, const std::string& name, const std::string& path, const Spare& spare) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Left::Nothing : Left::Something;
    if (!S_ISDIR(st.st_mode)) {
        // spare is asked only about entries that are not folders; a folder is kept just because
        // something in it was.
        if (spare && spare(path)) return Left::Spared;
        return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT ? Left::Nothing : Left::Something;
    }
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Left::Something;
    const Left inside = RemoveContents(fd, path, spare);
    // A folder that still holds something is not tried: rmdir would fail and turn Spared into
    // Something.
    if (inside != Left::Nothing) return inside;
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? Left::Nothing : Left::Something;
}

// Takes fd over.
Left RemoveContents(int fd, const std::string& path, const Spare& spare) {
    // On success the descriptor belongs to dir and closedir closes it; on failure it must be
    // closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return Left::Something;
    }
    // All names are read before anything is removed, as deleting entries during readdir can
    // disturb the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    Left left = Left::Nothing;
    for (const auto& n : names) left = Worse(left, RemoveEntryAt(::dirfd(dir), n, Below(path, n), spare));
    ::closedir(dir);
    return left;
}

} // namespace

bool HasControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // In UTF-8 the bytes C2 80 to C2 9F encode the control characters U+0080 to U+009F. C2 A0,
        // a no-break space, passes.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

bool IsSafeRelativeName(std::string_view name) {
    if (name.empty() || IsAbsolute(name) || HasDriveLetter(name) || HasControlCharacter(name)) return false;
    auto parts = Components(name);
    // A name such as "." or "./" has no parts left and is refused, since it would mean the folder
    // itself.
    return !parts.empty() && !HasDotDot(parts);
}

// Empty when folder is empty or the name is refused, so callers must check for that before using
// the result.
std::string JoinInside(std::string_view folder, std::string_view name) {
    if (folder.empty() || !IsSafeRelativeName(name)) return std::string();
    std::string out(folder);
    while (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    for (const auto& p : Components(name)) out += (out == "/" ? "" : "/") + p;
    return out;
}

// Comparing parts rather than characters keeps "/a/bc" out of "/a/b". Equal paths are not inside,
// and any ".." gives false because it cannot be settled from the text.
bool IsStrictlyInside(std::string_view folder, std::string_view path) {
    if (!IsAbsolute(folder) || !IsAbsolute(path)) return false;
    auto f = Components(folder), p = Components(path);
    if (HasDotDot(f) || HasDotDot(p) || p.size() <= f.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i] != p[i]) return false;
    return true;
}

// "/a/b" and "/a/b/c/d" give "c/d"; an empty result means path is not strictly inside.
std::string RelativeBelow(std::string_view folder, std::string_view path) {
    if (!IsStrictlyInside(folder, path)) return std::string();
    const auto f = Components(folder), p = Components(path);
    std::string out;
    for (size_t i = f.size(); i < p.size(); ++i) out += (out.empty() ? "" : "/") + p[i];
    return out;
}

std::string LexicalPath(std::string_view path) {
    const auto parts = Components(path);
    if (IsAbsolute(path)) return Join(parts);
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// True for "/", for the home folder, the Wine prefix and its drive folders, and for every folder
// above one of these. With home at "/home/u", "/home" is protected, while "/home/u/games" is not
// on account of home.
bool IsProtectedFolder(std::string_view folder) {
    if (!IsAbsolute(folder)) return true;  // not a folder we could vouch for
    auto parts = Components(folder);
    if (HasDotDot(parts)) return true;
    std::string lexical = Join(parts);
    std::string real = RealPath(lexical);

    std::vector<std::string> guarded;
    std::string home = KnownFolders::Home();
    guarded.push_back(home);
    std::string prefix = KnownFolders::WinePrefix();
    guarded.push_back(prefix);
    guarded.push_back(prefix + "/drive_c");
    WinePaths drives(prefix);
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
        std::string root = drives.DriveFolder(letter);
        if (!root.empty()) guarded.push_back(root);
    }
    // Both the written and the resolved form are compared with both forms of each guarded folder,
    // so a link on either side does not hide a match. A form that could not be resolved is
    // skipped.
    for (const std::string& candidate : {lexical, real}) {
        if (candidate.empty()) continue;
        if (candidate == "/") return true;
        for (const auto& g : guarded) {
            // The guarded folder itself, or a folder that holds it.
            for (const std::string& form : {Join(Components(g)), RealPath(g)})
                if (!form.empty() && (candidate == form || IsStrictlyInside(candidate, form))) return true;
        }
    }
    return false;
}

bool RemoveTree(const std::string& path) {
    if (path.empty() || Components(path).empty()) return false;
    // "link/" would resolve the link: the name without its trailing "/" is
    // the entry itself.
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // No spare function is passed, so only a complete removal, or an entry already absent, gives
    // true.
    return RemoveEntryAt(AT_FDCWD, entry, entry, {}) == Left::Nothing;
}

bool IsUsableInstallFolder(std::string_view folder) {
    return !folder.empty() && folder[0] == '/' && !HasControlCharacter(folder) && !IsProtectedFolder(folder);
}

// folder itself may be reached through a link, but no part of name may be.
RemoveBelowResult RemoveBelow(const std::string& folder, std::string_view name, const Spare& spare) {
    RemoveBelowResult result;
    if (folder.empty() || !IsSafeRelativeName(name)) return result;
    const auto parts = Components(name);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = LexicalPath(folder);
    // Opens every part but the last: for "a/b/c" it enters "a" and then "b", leaving "c" to be
    // removed from the open "b". Each step closes the previous descriptor, so one is held at a
    // time.
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        // A link, or anything but a real folder, ends the walk: the name then
        // names nothing below folder.
        const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path = Below(path, parts[i]);
    }
    if (fd < 0) return result;
    struct stat st {};
    if (::fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        result.found = true;
        // Spared files do not count as failure, though the folders holding them stay as well.
        result.failed = RemoveEntryAt(fd, parts.back(), Below(path, parts.back()), spare) == Left::Something;
    }
    ::close(fd);
    return result;
}

} // namespace platform
