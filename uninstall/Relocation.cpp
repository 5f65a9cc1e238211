#include "uninstall/Relocation.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/KnownFolders.h"
#include "platform/SafePaths.h"
#include "uninstall/ProductEntries.h"

namespace fs = std::filesystem;

namespace uninstaller {

namespace {

std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

// A folder we may make private folders in and run programs from.
bool IsUsableRoot(const std::string& folder, bool create, int* error) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (create) fs::create_directories(folder, ec);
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
    std::string out = p.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool CopyFile(const std::string& from, const std::string& to, int* error) {
    std::error_code ec;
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

std::string PrivateTempRoot(int* error) {
    int last = ENOENT;
    std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (IsUsableRoot(runtime, false, &last)) {
        if (error) *error = 0;
        return runtime;
    }
    std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
    if (cache.empty()) cache = platform::KnownFolders::Home() + "/.cache";
    if (IsUsableRoot(cache, true, &last)) {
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
    return p.parent_path().string() == base && p.filename().string().starts_with(kPrivateFolderPrefix);
}

Relocation RelocateToTemp(const std::string& self) {
    Relocation result;
    const fs::path selfPath(self);
    std::string programFolder = platform::KnownFolders::ProgramFolderOf(self);
    programFolder.pop_back();
    int error = 0;
    std::string root = PrivateTempRoot(&error);
    if (!root.empty() && IsPrivateTempFolder(programFolder, root)) return result;

    std::string folder;
    if (!root.empty()) {
        std::string templ = root + "/" + kPrivateFolderPrefix + "XXXXXX";
        // mkdtemp makes the folder with mode 0700 and a name nobody chose before.
        if (::mkdtemp(templ.data())) folder = templ;
        else error = errno;
    }
    const std::string copy = folder + "/" + selfPath.filename().string();
    if (folder.empty() || !CopyFile(self, copy, &error) || ::chmod(copy.c_str(), 0700) != 0) {
        if (error == 0) error = errno;
        if (!folder.empty()) platform::RemoveTree(folder);
        result.outcome = Relocation::CopyFailed;
        result.error = CopyFailedText(error);
        return result;
    }

    const std::string manifest = programFolder + "/" + kManifestName;
    struct stat st {};
    if (::stat(manifest.c_str(), &st) != 0) {
        platform::RemoveTree(folder);
        result.outcome = Relocation::NoManifest;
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
