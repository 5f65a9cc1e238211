/*
 * Turns a drive letter into a folder by resolving its link under the prefix's dosdevices, and
 * builds both directions on that. ToLinux cleans the components as text, then walks down from the
 * drive's folder matching each against the disk. ToWindows resolves the Linux path first and picks
 * the drive with the longest matching folder. Links are read anew on each call, so the prefix
 * string is the sole state, and an empty result means no mapping.
 */
#include "platform/WinePaths.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case, or
// name itself when there is no such entry.
std::string MatchOnDisk(const std::string& folder, const std::string& name) {
    // The exact name wins, so where "Save" and "save" both exist the one asked for is returned,
    // and the folder need not be listed.
    if (Exists(folder + "/" + name)) return name;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return name;
    std::wstring wanted = FromUtf8(name);
    std::string found = name;
    while (dirent* e = ::readdir(dir)) {
        if (EqualsNoCase(FromUtf8(e->d_name), wanted)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

WinePaths::WinePaths(std::string winePrefix) : m_prefix(std::move(winePrefix)) {}

WinePaths WinePaths::FromEnvironment() { return WinePaths(KnownFolders::WinePrefix()); }

std::string WinePaths::DriveFolder(wchar_t letter) const {
    if (m_prefix.empty()) return std::string();
    // The link names are looked up in lower case, so "C" and "c" both reach "c:".
    if (letter >= L'A' && letter <= L'Z') letter = static_cast<wchar_t>(letter - L'A' + L'a');
    if (letter < L'a' || letter > L'z') return std::string();
    std::string link = m_prefix + "/dosdevices/" + static_cast<char>(letter) + ":";
    return RealPath(link);
}

std::string WinePaths::ToLinux(std::wstring_view windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != L':') return std::string();
    std::string root = DriveFolder(windowsPath[0]);
    if (root.empty()) return std::string();

    std::vector<std::string> parts;
    std::string rest = ToUtf8(windowsPath.substr(2));
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the drive's root there is nothing to pop, so "C:\a\..\..\b" ends as just "b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    std::string path = root == "/" ? std::string() : root;
    // Once a component is missing, nothing below it can exist, so the remaining names are kept as
    // given without reading folders.
    bool onDisk = true;
    for (const auto& part : parts) {
        std::string name = onDisk ? MatchOnDisk(path.empty() ? "/" : path, part) : part;
        path += "/" + name;
        onDisk = onDisk && Exists(path);
    }
    return path.empty() ? std::string("/") : path;
}

std::wstring WinePaths::ToWindows(std::string_view linuxPath) const {
    if (m_prefix.empty() || linuxPath.empty() || linuxPath[0] != '/') return std::wstring();
    // DriveFolder returns resolved folders, so links here must be resolved too or the prefix
    // comparison would miss. The tail of the path need not exist.
    std::error_code ec;
    std::string path = std::filesystem::weakly_canonical(std::filesystem::path(linuxPath), ec).string();
    if (ec || path.empty()) return std::wstring();
    if (path.size() > 1 && path.back() == '/') path.pop_back();

    wchar_t bestLetter = 0;
    size_t bestLength = 0;
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
        std::string root = DriveFolder(letter);
        if (root.empty()) continue;
        size_t length = root == "/" ? 0 : root.size();
        // The slash check keeps "/p/drive_c2" out of "/p/drive_c". With z: at "/" (length 0) and
        // c: at "/p/drive_c" (length 10), "/p/drive_c/Games" goes to c:. On equal lengths the
        // earlier letter stays.
        bool inside = length == 0 || path == root || (path.starts_with(root) && path[length] == '/');
        if (inside && (bestLetter == 0 || length > bestLength)) {
            bestLetter = letter;
            bestLength = length;
        }
    }
    if (!bestLetter) return std::wstring();
    std::string tail = path.substr(bestLength);
    for (char& c : tail)
        if (c == '/') c = '\\';
    // A path that is the drive's folder itself leaves an empty tail and becomes "C:\".
    if (tail.empty() || tail[0] != '\\') tail.insert(tail.begin(), '\\');
    std::wstring out;
    out += static_cast<wchar_t>(bestLetter - L'a' + L'A');
    out += L':';
    return out + FromUtf8(tail);
}

} // namespace platform
