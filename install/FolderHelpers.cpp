/*
 * Answers questions about folders and drives: listings, free space, drive roots and the AddOns
 * folder that belongs to an executable. Fixed names such as Interface may be spelled in another
 * letter case on disk, so ResolvePath builds paths part by part through SpelledOnDisk. Listings go
 * through NextEntry, whose use of errno lets WalkFolder tell a finished listing from a failed one.
 * WalkFolder hands entries to a callback, and the callbacks at the end store their results through
 * its context pointer.
 */
#include "install/FolderHelpers.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "core/SystemHelpers.h"
#include "install/WinePrefixes.h"
#include "platform/Drives.h"
#include "platform/Text.h"

namespace install {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle OpenFolder(const std::wstring& folder) {
    return DirHandle(opendir(platform::FileName(folder).c_str()));
}

bool IsDotEntry(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// The next entry other than "." and ".."; nullptr at the end (errno tells
// whether the listing failed).
dirent* NextEntry(DIR* dir) {
    for (;;) {
        // readdir returns null both at the end and on an error, and only an error sets errno, so
        // it is cleared before each call.
        errno = 0;
        dirent* e = readdir(dir);
        if (!e || !IsDotEntry(e->d_name)) return e;
    }
}

// A link to a folder does not count as one, so WalkFolder reports it without descending and cannot
// loop through it.
bool IsRealFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ExistsNoFollow(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::wstring WithSlash(const std::wstring& folder) {
    return !folder.empty() && folder.back() == L'/' ? folder : folder + L'/';
}

// base followed by the parts, each spelled as on disk where it exists.
std::wstring ResolvePath(std::wstring base, std::initializer_list<const wchar_t*> parts) {
    // Each part is looked up below the base corrected so far: if /g/ holds interface, the parts
    // Interface and AddOns give /g/interface/AddOns.
    for (const wchar_t* part : parts) {
        if (!base.empty() && base.back() != L'/') base += L'/';
        base += SpelledOnDisk(base, part);
    }
    return base;
}

// The drive roots Linux has: the first fixed drive, the C: drives of the
// other Wine prefixes, then the mount points of the other writable file
// systems, each once and with a trailing "/".
std::vector<std::string> DriveRoots() {
    std::vector<std::string> found{platform::Drives::FirstFixed()};
    auto add = [&](std::string root) {
        // The slash goes on before the comparison, so /mnt/a and /mnt/a/ count as one root.
        if (root.back() != '/') root += '/';
        if (std::find(found.begin(), found.end(), root) == found.end()) found.push_back(root);
    };
    for (const WinePrefix& prefix : KnownWinePrefixes()) add(prefix.folder + "/drive_c");
    for (const std::string& point : platform::Drives::List()) add(point);
    return found;
}

// As on Windows, *.* also takes names without a dot. Other patterns ignore case but do not let a
// wildcard match a leading dot: *.exe takes WoW.EXE, not .a.exe.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*" || pattern == "*.*") return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

} // namespace

// An exact match needs no listing. Otherwise the first match in directory order is taken, and part
// comes back unchanged when there is none or folder cannot be opened.
std::wstring SpelledOnDisk(const std::wstring& folder, const std::wstring& part) {
    if (ExistsNoFollow(platform::FileName(WithSlash(folder) + part))) return part;
    DirHandle dir = OpenFolder(folder);
    if (!dir) return part;
    while (dirent* e = NextEntry(dir.get())) {
        std::wstring name = platform::FromFileName(e->d_name);
        if (platform::EqualsNoCase(name, part)) return name;
    }
    return part;
}

bool IsFolderEmpty(const std::wstring& folder) {
    if (folder.empty()) return true;
    DirHandle dir = OpenFolder(folder);
    // A folder that cannot be opened, a missing one included, counts as empty.
    return !dir || NextEntry(dir.get()) == nullptr;
}

bool HasFreeSpace(const std::wstring& path, uint64_t need) {
    std::optional<uint64_t> free = platform::Drives::FreeBytes(platform::FileName(path));
    // Unknown free space counts as too little, and so does exactly need bytes.
    return free && *free > need;
}

unsigned QueryDriveType(const std::string& root) {
    const std::string wanted = !root.empty() && root.back() != '/' ? root + '/' : root;
    for (const std::string& known : DriveRoots())
        if (!known.empty() && known == wanted) return kDriveFixed;
    return kDriveNoRootDir;
}

bool ListDrivesOfType(std::vector<std::string>& roots, unsigned driveType) {
    const size_t before = roots.size();
    for (const std::string& root : DriveRoots())
        if (!root.empty() && QueryDriveType(root) == driveType) roots.push_back(root);
    return roots.size() > before;
}

std::wstring GetAddOnsFolder(const std::wstring& exePath) {
    // A folder, a file name and an extension are needed; a Linux path has no
    // drive to ask for.
    const size_t slash = exePath.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    const std::wstring base = exePath.substr(0, slash + 1);
    const std::wstring file = exePath.substr(slash + 1);
    const size_t dot = file.rfind(L'.');
    // Refuses wow, wow. and .exe as file names.
    if (dot == std::wstring::npos || dot == 0 || dot + 1 == file.size()) return {};

    const std::wstring exe = platform::FoldCase(file);
    // For the known names the path is returned whether or not it exists; for other programs
    // Interface must be there, though AddOns need not be.
    if (exe == L"wow.exe" || exe == L"wowclassic.exe") return ResolvePath(base, {L"Interface", L"AddOns"});
    if (exe == L"winterspringlauncher.exe")
        return ResolvePath(base, {L"game-client", L"_classic_era_", L"Interface", L"AddOns"});
    std::wstring interface = ResolvePath(base, {L"Interface"});
    if (ExistsNoFollow(platform::FileName(interface))) return ResolvePath(interface, {L"AddOns"});
    interface = ResolvePath(base, {L"game-client", L"_classic_era_", L"Interface"});
    if (ExistsNoFollow(platform::FileName(interface))) return ResolvePath(interface, {L"AddOns"});
    return {};
}

bool WalkFolder(const std::wstring& folder, WalkCallback callback, bool recurse, void* context,
                const std::wstring& pattern) {
    if (folder.size() < 2) return false;
    const std::wstring dirPath = WithSlash(folder);
    DirHandle dir = OpenFolder(dirPath);
    if (!dir) return false;
    const std::string wildcard = platform::ToUtf8(pattern);
    while (dirent* e = NextEntry(dir.get())) {
        // The pattern holds for folders too: with *.exe a subfolder named Data is neither reported
        // nor entered.
        if (!MatchesPattern(e->d_name, wildcard)) continue;
        const std::wstring path = dirPath + platform::FromFileName(e->d_name);
        const bool isFolder = IsRealFolder(platform::FileName(path));
        // Contents are reported before their folder. The inner result is not used, so an
        // unreadable subfolder does not end this walk.
        if (isFolder && recurse) WalkFolder(path, callback, recurse, context, pattern);
        if (callback && !callback(path, isFolder, context)) return false;
    }
    // NextEntry cleared errno just before the last readdir, so errno changed by a callback does
    // not count here.
    return errno == 0;
}

bool CollectFolders(const std::wstring& path, bool isFolder, void* context) {
    if (isFolder) static_cast<std::vector<std::wstring>*>(context)->push_back(GetFileNamePart(path));
    return true;
}

bool CollectFolderPaths(const std::wstring& path, bool isFolder, void* context) {
    if (isFolder) static_cast<std::vector<std::wstring>*>(context)->push_back(path);
    return true;
}

// The bool is set but never cleared, so the caller has to start it at false and read the answer
// there, not from WalkFolder's result.
bool FindLauncherFile(const std::wstring& path, bool isFolder, void* context) {
    if (isFolder || platform::FoldCase(GetFileNamePart(path)) != L"winterspringlauncher.exe") return true;
    *static_cast<bool*>(context) = true;
    return false;
}

} // namespace install
