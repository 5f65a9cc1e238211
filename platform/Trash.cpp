#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gio/gio.h>

#include "platform/SafePaths.h"

namespace platform {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Below(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// A Trash folder, and the folder that a relative "Path=" of its info files
// is relative to (empty for the home Trash, whose paths are absolute).
struct TrashFolder {
    std::string path;
    std::string top;
};

// Where g_file_trash moves an entry: the home Trash when the entry lies on
// the home folder's file system; else a Trash at the top of the mount of the
// entry's folder (that folder with its links resolved, and the mount's top
// the last folder above it on the same device), "<top>/.Trash/<uid>" where
// the administrator made a shared one, else "<top>/.Trash-<uid>". Found by a
// few stats, whatever any Trash holds.
std::vector<TrashFolder> TrashFoldersFor(dev_t device, const std::string& folder) {
    struct stat st;
    if (::stat(g_get_home_dir(), &st) == 0 && st.st_dev == device)
        return {{std::string(g_get_user_data_dir()) + "/Trash", {}}};
    std::string top = folder;
    while (top != "/" && ::stat(ParentOf(top).c_str(), &st) == 0 && st.st_dev == device) top = ParentOf(top);
    const std::string uid = std::to_string(::geteuid());
    return {{Below(top, ".Trash/" + uid), top}, {Below(top, ".Trash-" + uid), top}};
}

// GIO's name in a Trash for the n-th entry of one name (n from 1): the name
// itself, then with ".n" before the first dot ("a.2.tar.gz", ".2.hidden",
// "Foo.2").
std::string NameInTrash(const std::string& name, int n) {
    if (n == 1) return name;
    const size_t dot = std::min(name.find('.'), name.size());
    std::string inTrash = name.substr(0, dot);
    inTrash += '.';
    inTrash += std::to_string(n);
    return inTrash.append(name, dot);
}

// The original path an info file names: "Path=" is URI-escaped, and
// relative to the Trash's top for a Trash other than the home one. Empty
// for an info file that names nothing (one that a kill inside GIO's move
// left empty).
std::string InfoPath(const TrashFolder& trash, const std::string& info) {
    gchar* text = nullptr;
    if (!g_file_get_contents(info.c_str(), &text, nullptr, nullptr)) return {};
    std::unique_ptr<gchar, decltype(&g_free)> owned(text, g_free);
    std::string escaped;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string one(line, end ? end : line + std::strlen(line));
        if (one.rfind("Path=", 0) == 0) escaped = one.substr(5);
        line = end ? end + 1 : nullptr;
    }
    std::unique_ptr<char, decltype(&g_free)> path(g_uri_unescape_string(escaped.c_str(), nullptr), g_free);
    if (!path || !*path.get()) return {};
    if (path.get()[0] == '/') return path.get();
    return trash.top.empty() ? std::string() : Below(trash.top, path.get());
}

// The entry that went into trash under name: GIO takes the first of the
// entry's names in the Trash whose info file it can make, so the names are
// tried in that order up to the first without an info file. Ours is the one
// that is the very file that was at the old place (same device and inode,
// which a rename keeps) and whose info file names the old place, as written
// (original) or with the folder's links resolved (resolved).
bool FindInTrash(const TrashFolder& trash, const std::string& name, const struct stat& was,
                 const std::string& original, const std::string& resolved, TrashedEntry& entry) {
    for (int n = 1;; ++n) {
        const std::string inTrash = NameInTrash(name, n);
        const std::string info = trash.path + "/info/" + inTrash + ".trashinfo";
        if (!Exists(info)) return false;
        const std::string file = trash.path + "/files/" + inTrash;
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || st.st_dev != was.st_dev || st.st_ino != was.st_ino) continue;
        const std::string named = InfoPath(trash, info);
        if (named != original && named != resolved) continue;
        entry = TrashedEntry{original, file, info};
        return true;
    }
}

// Puts the entry at from back at to unless something is at to by then. A
// file system without RENAME_NOREPLACE (a FUSE mount such as ntfs-3g
// answers EINVAL) gets the check and then the rename, the most it allows.
bool MoveBack(const std::string& from, const std::string& to, bool& occupied) {
    occupied = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL) {
        occupied = Exists(to);
        return !occupied && std::rename(from.c_str(), to.c_str()) == 0;
    }
    occupied = errno == EEXIST;
    return false;
}

void CountBelow(const std::string& path, size_t& count) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    ++count;
    if (!S_ISDIR(st.st_mode)) return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) CountBelow(path + "/" + name, count);
}

} // namespace

TrashMove MoveToTrash(const std::string& path, TrashedEntry& entry) {
    const std::string original = LexicalPath(path);
    struct stat was;
    if (original.empty() || original == "/" || ::lstat(original.c_str(), &was) != 0) return TrashMove::Missing;
    // The entry's folder as GIO takes it, links resolved; "" when it cannot.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(ParentOf(original).c_str(), nullptr), std::free);
    const std::string folder = real ? real.get() : std::string();
    struct stat folderStat;
    const bool located = !folder.empty() && ::stat(folder.c_str(), &folderStat) == 0;

    GFile* file = g_file_new_for_path(original.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!moved) {
        // GIO says "not supported" where the mount has no Trash it may use;
        // anything else (no permission, a name too long, ...) is a failure.
        const bool noTrash = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
        g_clear_error(&error);
        return noTrash ? TrashMove::NoTrash : TrashMove::Failed;
    }
    if (located) {
        const std::string name = original.substr(original.rfind('/') + 1);
        for (const TrashFolder& trash : TrashFoldersFor(folderStat.st_dev, folder))
            if (FindInTrash(trash, name, was, original, Below(folder, name), entry)) return TrashMove::Moved;
    }
    // In the Trash, but its name there is unknown (its folder changed
    // meanwhile): the file manager still lists it with its old place.
    entry = TrashedEntry{original, {}, {}};
    return TrashMove::Moved;
}

RestoreResult RestoreFromTrash(const std::vector<TrashedEntry>& entries) {
    RestoreResult result;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const TrashedEntry& entry = *it;
        if (entry.trashed.empty() || !Exists(entry.trashed)) {
            result.failed.push_back(entry.original);
            continue;
        }
        const std::string parent = ParentOf(entry.original);
        g_mkdir_with_parents(parent.c_str(), 0755);
        bool occupied = false;
        if (MoveBack(entry.trashed, entry.original, occupied)) {
            // Only once the entry is back: a kill before leaves it in the
            // Trash with its info file.
            ::unlink(entry.info.c_str());
            result.restored.push_back(entry.original);
        } else {
            (occupied ? result.occupied : result.failed).push_back(entry.original);
        }
    }
    return result;
}

size_t CountEntries(const std::string& path) {
    size_t count = 0;
    CountBelow(path, count);
    return count;
}

} // namespace platform
