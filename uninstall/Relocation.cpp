/*
 * Gets the running uninstaller out of the folder it will delete. RelocateToTemp asks
 * PrivateTempRoot for a usable place, stops there if the program already runs from a private
 * folder in it, and otherwise makes a new folder and copies the program and then the manifest into
 * it. A marker file inside the private folder carries one fact over to the later process: that the
 * folder above was created for the move. RemovePrivateFolder reads that marker, and each failure
 * after the folder is made goes through it, so a failed move cleans up after itself.
 */
#include "uninstall/Relocation.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/KnownFolders.h"
#include "platform/SafePaths.h"
#include "uninstall/ProductEntries.h"

namespace fs = std::filesystem;

namespace uninstaller {

namespace {

// A relative value is treated like an unset one, since its meaning would change with the current
// directory.
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// In a private folder: its folder was made for it (and goes with it once empty).
constexpr const char* kMadeRootMarker = "made-its-folder";

std::string CacheRoot() {
    std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
    return cache.empty() ? platform::KnownFolders::Home() + "/.cache" : cache;
}

// A folder we may make private folders in and run programs from. *made:
// create made it.
bool IsUsableRoot(const std::string& folder, bool create, int* error, bool* made = nullptr) {
    // An empty name leaves *error as it was, so an unset variable does not hide the reason an
    // earlier candidate was refused.
    if (folder.empty()) return false;
    std::error_code ec;
    if (create) {
        // A failure to create is not reported here; the stat below then fails and supplies the
        // errno. The result is true only when a folder was really created, not when it existed.
        const bool madeNow = fs::create_directories(folder, ec);
        if (made) *made = madeNow;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    struct statvfs vfs {};
    // A folder on a file system mounted noexec cannot run the copy.
    if (::statvfs(folder.c_str(), &vfs) != 0 || (vfs.f_flag & ST_NOEXEC) != 0) {
        *error = EACCES;
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return std::string();
    // With a slash left at the end, parent_path of "/a/b/" would be "/a/b" and not "/a", and the
    // comparison in IsPrivateTempFolder would miss.
    std::string out = p.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool CopyFile(const std::string& from, const std::string& to, int* error) {
    std::error_code ec;
    // A missing file or a folder is refused before copying; EINVAL stands in when the type is
    // wrong but no system error occurred.
    if (!fs::is_regular_file(from, ec)) {
        *error = ec ? ec.value() : EINVAL;
        return false;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) *error = ec.value();
    return !ec;
}

std::wstring CopyFailedText(int error) {
    wchar_t text[1024];
    std::swprintf(text, 1024, L"uninstall.exe复制到缓存目录失败,err=%ld", static_cast<long>(error));
    return text;
}

} // namespace

std::string PrivateTempRoot(int* error, bool* made) {
    // This start value is what the caller gets if no candidate sets an error of its own.
    int last = ENOENT;
    bool madeCache = false;
    if (made) *made = false;
    std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (IsUsableRoot(runtime, false, &last)) {
        if (error) *error = 0;
        return runtime;
    }
    std::string cache = CacheRoot();
    if (IsUsableRoot(cache, true, &last, &madeCache)) {
        // Only the cache folder can be reported as made, since the other two candidates are never
        // created.
        if (made) *made = madeCache;
        if (error) *error = 0;
        return cache;
    }
    std::string temp = platform::KnownFolders::TempRoot();
    if (IsUsableRoot(temp, false, &last)) {
        if (error) *error = 0;
        return temp;
    }
    if (error) *error = last;
    return std::string();
}

bool IsPrivateTempFolder(const std::string& programFolder, const std::string& root) {
    if (programFolder.empty() || root.empty()) return false;
    std::string folder = Resolved(programFolder), base = Resolved(root);
    if (folder.empty() || base.empty() || folder == "/") return false;
    fs::path p(folder);
    // With root "/run/user/1000", a program folder "/run/user/1000/quelora-uninstall-Ab12Cd"
    // matches, while a folder inside that one does not, because its parent is no longer root.
    return p.parent_path().string() == base && p.filename().string().starts_with(kPrivateFolderPrefix);
}

void RemovePrivateFolder(const std::string& folder) {
    const std::string path = platform::LexicalPath(folder);
    struct stat st {};
    // The marker lies inside the tree, so it must be looked up before RemoveTree deletes it.
    const bool madeRoot = ::lstat((path + "/" + kMadeRootMarker).c_str(), &st) == 0;
    platform::RemoveTree(path);
    // rmdir refuses a folder that is not empty, so a cache folder other programs have begun to use
    // stays.
    if (madeRoot) ::rmdir(fs::path(path).parent_path().c_str());
}

void RemoveStalePrivateFolders(const std::string& keep) {
    const std::string kept = Resolved(keep);
    // Folders are collected first and removed afterwards, so no directory changes while it is
    // being listed.
    std::vector<std::string> stale;
    for (const std::string& root : {AbsoluteEnv("XDG_RUNTIME_DIR"), CacheRoot(), platform::KnownFolders::TempRoot()}) {
        std::error_code ec;
        if (root.empty()) continue;
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            const std::string path = entry.path().string();
            struct stat st {};
            // lstat keeps a link with a matching name from counting as a folder, and the owner
            // test leaves other users' folders alone in a shared temporary folder.
            if (entry.path().filename().string().starts_with(kPrivateFolderPrefix) &&
                ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                Resolved(path) != kept)
                stale.push_back(path);
        }
    }
    for (const std::string& folder : stale) RemovePrivateFolder(folder);
}

Relocation RelocateToTemp(const std::string& self, const std::string& programFolder) {
    Relocation result;
    const fs::path selfPath(self);
    int error = 0;
    bool madeRoot = false;
    std::string root = PrivateTempRoot(&error, &madeRoot);
    // The default outcome, AlreadyThere, is returned untouched, and nothing has been created in a
    // private folder yet.
    if (!root.empty() && IsPrivateTempFolder(selfPath.parent_path().string(), root)) return result;

    std::string folder;
    if (!root.empty()) {
        std::string templ = root + "/" + kPrivateFolderPrefix + "XXXXXX";
        // mkdtemp makes the folder with mode 0700 and a name nobody chose before.
        if (::mkdtemp(templ.data())) folder = templ;
        else error = errno;
    }
    // The marker is written before the copy, so that a failed copy also removes the cache folder
    // made for it. If it cannot be created the move goes on, and that folder simply stays later.
    if (!folder.empty() && madeRoot) {
        const int fd = ::open((folder + "/" + kMadeRootMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    const std::string copy = folder + "/" + selfPath.filename().string();
    if (folder.empty() || !CopyFile(self, copy, &error) || ::chmod(copy.c_str(), 0700) != 0) {
        // CopyFile sets error itself; a failed chmod does not, so its errno is taken here, before
        // the cleanup can change it.
        if (error == 0) error = errno;
        if (!folder.empty()) RemovePrivateFolder(folder);
        result.outcome = Relocation::CopyFailed;
        result.error = CopyFailedText(error);
        return result;
    }

    const std::string manifest = programFolder + "/" + kManifestName;
    struct stat st {};
    if (::stat(manifest.c_str(), &st) != 0) {
        RemovePrivateFolder(folder);
        result.outcome = Relocation::NoManifest;
        result.error = L"uninstall.dat文件不存在，无法卸载";
        return result;
    }
    // A manifest that cannot be copied deletes nothing later; the rest of
    // the uninstall still runs.
    int ignored = 0;
    CopyFile(manifest, folder + "/" + kManifestName, &ignored);
    result.outcome = Relocation::Copied;
    result.copy = copy;
    return result;
}

} // namespace uninstaller
