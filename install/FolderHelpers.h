#pragma once
// Folder and disk questions that the download starts, the workers, the local
// add-on page, the one-click pack and the uninstalls share. They touch no
// control and keep no state, so any thread may call them.
//
// Paths are Linux paths ("/" separates; there is no drive). Entries are
// looked at with lstat: a symbolic link is an entry of its own, never the
// folder it points to, so no walk or delete ever leaves the tree it was given.
#include <cstdint>
#include <string>
#include <vector>

namespace install {

// True for an empty text, a folder that cannot be listed (missing, no
// access) and a folder without entries.
bool IsFolderEmpty(const std::wstring& folder);

// True when the file system that holds path (or its nearest existing parent)
// has strictly more than need bytes free for the user; false when it cannot
// be asked.
bool HasFreeSpace(const std::wstring& path, uint64_t need);

// Drive types: a fixed drive (the one every caller asks for), and what a
// path that is no drive root gives.
inline constexpr unsigned kDriveFixed = 3;
inline constexpr unsigned kDriveNoRootDir = 1;
// The type of a drive root (with or without its trailing "/"): fixed for the
// first fixed drive (the Wine prefix's C: drive, else the home folder) and
// for the mount point of every other file system the user can write.
unsigned QueryDriveType(const std::string& root);
// Appends the roots of that type, with a trailing "/": the first fixed drive
// first, then the other writable file systems. False when none was appended.
bool ListDrivesOfType(std::vector<std::string>& roots, unsigned driveType);

// The entry of folder named name as the disk spells it: the exact name when
// it exists, else the first entry whose name differs only in letter case,
// else name itself.
std::wstring SpelledOnDisk(const std::wstring& folder, const std::wstring& name);

// The World of Warcraft add-on folder of a game executable, without a
// trailing "/"; empty when it cannot be placed. "wow.exe", "wowclassic.exe"
// and "winterspringlauncher.exe" (any case) are placed by their name alone;
// any other executable needs an "Interface" folder beside it, or one under
// "game-client/_classic_era_". Folder names on disk that differ only in
// letter case ("interface/addons") are used as the disk spells them.
std::wstring GetAddOnsFolder(const std::wstring& exePath);

// One entry of a walk: its full path, whether it is a folder (a real folder,
// not a link to one), and the walk's context. False stops the walk.
using WalkCallback = bool (*)(const std::wstring& path, bool isFolder, void* context);

// Calls callback for every entry of folder whose name matches pattern ("*"
// and "*.*" match every name; otherwise shell wildcards without regard to
// case), in the order the folder lists them; with recurse, a folder entry is
// walked first (that result is ignored). True only when the listing ran to
// its end: false for a folder text of fewer than two characters, a folder
// that cannot be listed, or a walk that a callback stopped.
bool WalkFolder(const std::wstring& folder, WalkCallback callback, bool recurse, void* context,
                const std::wstring& pattern);

// Walk callbacks.
// Context std::vector<std::wstring>: the last path part of every folder entry.
bool CollectFolders(const std::wstring& path, bool isFolder, void* context);
// Context std::vector<std::wstring>: the full path of every folder entry.
bool CollectFolderPaths(const std::wstring& path, bool isFolder, void* context);
// Context bool: set, and the walk stopped, at a file named
// "winterspringlauncher.exe" (any case).
bool FindLauncherFile(const std::wstring& path, bool isFolder, void* context);

} // namespace install
