#include "platform/Trash.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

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

// Every Trash that GIO may have put path into: the home Trash, and the
// per-user Trash folders at the top of each folder above path (GIO takes the
// one at the top of path's mount; which folder that is depends on how GIO
// finds the mount, so all are looked at).
std::vector<std::string> TrashFoldersFor(const std::string& path) {
    std::vector<std::string> folders{std::string(g_get_user_data_dir()) + "/Trash"};
    const std::string uid = std::to_string(::getuid());
    for (std::string folder = ParentOf(path);; folder = ParentOf(folder)) {
        const std::string top = folder == "/" ? std::string() : folder;
        folders.push_back(top + "/.Trash-" + uid);
        folders.push_back(top + "/.Trash/" + uid);
        if (folder == "/") break;
    }
    return folders;
}

std::set<std::string> InfoNames(const std::string& trash) {
    std::set<std::string> names;
    DIR* dir = ::opendir((trash + "/info").c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (n > 10 && std::strcmp(e->d_name + n - 10, ".trashinfo") == 0) names.insert(e->d_name);
    }
    ::closedir(dir);
    return names;
}

// The original path an info file names: "Path=" is URI-escaped, and
// relative to the Trash's mount top for a Trash other than the home one.
std::string InfoPath(const std::string& trash, const std::string& info) {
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
    if (!path) return {};
    if (path.get()[0] == '/') return path.get();
    // A Trash at "<top>/.Trash-<uid>" or "<top>/.Trash/<uid>".
    std::string top = ParentOf(trash);
    if (top.size() >= 7 && top.compare(top.size() - 7, 7, "/.Trash") == 0) top = ParentOf(top);
    return (top == "/" ? std::string() : top) + "/" + path.get();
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
    if (original.empty() || original == "/" || !Exists(original)) return TrashMove::Missing;
    const std::vector<std::string> folders = TrashFoldersFor(original);
    std::vector<std::set<std::string>> before;
    for (const std::string& folder : folders) before.push_back(InfoNames(folder));

    GFile* file = g_file_new_for_path(original.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!moved) {
        // GIO says "not supported" where the mount has no Trash it may use.
        const bool noTrash = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
        g_clear_error(&error);
        return noTrash ? TrashMove::NoTrash : TrashMove::Failed;
    }
    // The new info file that names the entry tells where GIO put it.
    for (size_t i = 0; i < folders.size(); ++i) {
        for (const std::string& name : InfoNames(folders[i])) {
            if (before[i].count(name)) continue;
            const std::string info = folders[i] + "/info/" + name;
            if (InfoPath(folders[i], info) != original) continue;
            entry.original = original;
            entry.info = info;
            entry.trashed = folders[i] + "/files/" + name.substr(0, name.size() - 10);
            return TrashMove::Moved;
        }
    }
    // In the Trash, but its name there is unknown: the file manager still
    // lists it with its old place.
    entry = TrashedEntry{original, {}, {}};
    return TrashMove::Moved;
}

RestoreResult RestoreFromTrash(const std::vector<TrashedEntry>& entries) {
    RestoreResult result;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const TrashedEntry& entry = *it;
        if (entry.trashed.empty() || !Exists(entry.trashed)) {
            result.failed.push_back(entry.original);
        } else if (Exists(entry.original)) {
            result.occupied.push_back(entry.original);
        } else {
            const std::string parent = ParentOf(entry.original);
            g_mkdir_with_parents(parent.c_str(), 0755);
            if (std::rename(entry.trashed.c_str(), entry.original.c_str()) == 0) {
                // Only once the entry is back: a kill before leaves it in the
                // Trash with its info file.
                ::unlink(entry.info.c_str());
                result.restored.push_back(entry.original);
            } else {
                result.failed.push_back(entry.original);
            }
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
