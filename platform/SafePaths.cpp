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

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool RemoveContents(int fd);

bool RemoveEntryAt(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool emptied = RemoveContents(fd);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && emptied;
}

bool RemoveContents(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    bool ok = true;
    for (const auto& n : names) ok = RemoveEntryAt(::dirfd(dir), n.c_str()) && ok;
    ::closedir(dir);
    return ok;
}

} // namespace

bool IsSafeRelativeName(std::string_view name) {
    if (name.empty() || IsAbsolute(name) || HasDriveLetter(name)) return false;
    auto parts = Components(name);
    return !parts.empty() && !HasDotDot(parts);
}

std::string JoinInside(std::string_view folder, std::string_view name) {
    if (folder.empty() || !IsSafeRelativeName(name)) return std::string();
    std::string out(folder);
    while (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    for (const auto& p : Components(name)) out += (out == "/" ? "" : "/") + p;
    return out;
}

bool IsStrictlyInside(std::string_view folder, std::string_view path) {
    if (!IsAbsolute(folder) || !IsAbsolute(path)) return false;
    auto f = Components(folder), p = Components(path);
    if (HasDotDot(f) || HasDotDot(p) || p.size() <= f.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i] != p[i]) return false;
    return true;
}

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
    return RemoveEntryAt(AT_FDCWD, entry.c_str());
}

} // namespace platform
