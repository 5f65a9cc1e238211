#pragma once
// Uninstalling plugins and games: the plugin's deletion list from the web
// service, the deletions themselves, the game folder deleted on a worker, the
// records, the Nexon Launcher's own uninstaller and the game's desktop entry.
//
// Nothing outside an item's install folder is ever deleted: a list entry
// that is absolute, names a drive, holds a ".." part or names the folder
// itself is skipped; and "/", the home folder, the Wine prefix and its drive
// folders (and any folder holding one of them) are never an install folder
// (platform::IsProtectedFolder). Deletes never follow a symbolic link.
#include <optional>
#include <string>
#include <vector>

#include "core/Records.h"

namespace install {

// An install folder that may be deleted in: absolute and not protected.
bool IsUsableInstallFolder(const std::wstring& folder);

// The deletion list at url: a GET with the common header lines, once more
// after 1000 ms when the first answer is an HTTP error or empty.
std::string FetchDeletionList(const std::string& url);

// The paths a deletion list names below installDir, in list order (numbers
// read as their decimal text). Nothing (use the whole folder) when the body
// is not JSON or holds no elements; entries that would leave the folder are
// left out, so a list of only such entries names nothing.
std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir);

// Deletes each path (a folder with everything in it, sparing keep) that lies
// strictly inside installDir; missing ones are skipped. True when something
// could not be deleted.
bool DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                       const std::wstring& keep);

enum class FolderDelete { Done, PartlyFailed, Refused };
// Deletes everything below folder except keep, and the folder when it is
// empty then; refused for a folder that is no usable install folder.
FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep);

// The plugin's record after an uninstall of folder: when it counts as
// installed into that folder (any letter case), "installed" becomes "0" and
// the result is true (its row is reset).
bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder);

// The game worker's task: the folder to delete and the package to spare.
struct FolderDeleteTask {
    std::wstring keep_file;
    std::wstring folder;
};
// The message of a game folder that was not emptied.
std::wstring FolderDeleteFailedText(const std::wstring& folder);

// The Nexon Launcher's uninstaller as its registry entry places it; empty
// when the entry is missing or empty.
std::wstring NexonUninstallerPath();

// Deletes the game's desktop entry.
void DeleteGameShortcuts(const GameInfo& game);

} // namespace install
