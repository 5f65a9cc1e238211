#pragma once
// Uninstalling plugins and games: the plugin's deletion list fetched from
// the web service (install/DeletionList.h reads it and deletes what it
// names), the game folder deleted on a worker, the records, the Nexon
// Launcher's own uninstaller and the game's desktop entry.
//
// Nothing outside an item's install folder is ever deleted, and deletes
// never follow a symbolic link.
#include <string>
#include <vector>

#include "core/Records.h"
#include "install/DeletionList.h"
#include "install/InstallRecords.h"

namespace install {

// The answer to a GET of a plugin's deletion list.
struct DeletionListAnswer {
    // The list did not come: the transfer broke off, stalled, outgrew
    // kMaxDeletionList, or the server failed (a status of 500 or more).
    // What came is then no answer about the plugin's files.
    bool failed = false;
    std::string body;
};
inline constexpr size_t kMaxDeletionList = 4u << 20;
// The deletion list at url: a GET with the common header lines, once more
// after 1000 ms when the first answer is an HTTP error, empty or failed. An
// empty url is a plugin without a list: an empty body.
DeletionListAnswer FetchDeletionList(const std::string& url);

enum class FolderDelete { Done, PartlyFailed, Refused };
// Deletes everything below folder except keep, and the folder when it is
// empty then; refused for a folder that is no usable install folder.
FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep);

// The plugin's record after an uninstall of folder: when it counts as
// installed into that folder (any letter case), "installed" becomes "0" and
// the result is true (its row is reset). Judged on records read before, so
// that the rows of a whole list take one read.
bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder, const InstalledMarks& records);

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
