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

#include "core/HttpClient.h"
#include "core/Records.h"
#include "install/DeletionList.h"
#include "install/InstallRecords.h"

namespace install {

// The answer to a GET of a plugin's deletion list.
struct DeletionListAnswer {
    // The list could not be had: the transfer broke off, stalled or outgrew
    // kMaxDeletionList, the server answered with an HTTP error (4xx, 5xx),
    // or what came is no list that can be read. What came then says nothing
    // about the plugin's files.
    bool failed = false;
    std::string body;
};
inline constexpr size_t kMaxDeletionList = CHttpClient::kMaxAnswerBytes;
// The deletion list at url: a GET with the common header lines, once more
// after 1000 ms when the first answer failed. An empty url is a plugin
// without a list: an empty body, not failed.
DeletionListAnswer FetchDeletionList(const std::string& url);

enum class FolderDelete { Done, PartlyFailed, Refused };
// Moves the folder to the Trash, or everything in it but keep when it holds
// keep; refused for a folder that is no usable install folder. What its
// mount's Trash could not take is in out.noTrash, still in place.
FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep, TrashOutcome& out);

// The plugin's record after an uninstall of folder: when it counts as
// installed into that folder (any letter case), "installed" becomes "0" and
// the result is true (its row is reset). Judged on records read before, so
// that the rows of a whole list take one read.
bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder, const InstalledMarks& records);

// The game worker's task: the folder to delete and the package to spare;
// with paths, only those (the game's install record) inside the folder.
struct FolderDeleteTask {
    std::wstring keep_file;
    std::wstring folder;
    std::wstring game_id;
    std::wstring name;
    std::vector<std::wstring> paths;
};

// What an uninstall's delete did, for its handler: the item, its folder and
// what went to the Trash or stayed.
struct DeleteResult {
    std::wstring id;
    std::wstring name;
    std::wstring folder;
    TrashOutcome outcome;
    // The service's list named nothing on disk, while what the plugin's
    // record names is there: nothing was uninstalled.
    bool listMissed = false;
};
inline constexpr const wchar_t* kListMissed = L"删除列表中的文件都不存在，插件的文件仍在原处，未删除任何文件。";
// Whether a delete by a list found nothing while the plugin's record names
// entries that are still there.
bool ListMissedRecordedFiles(const TrashOutcome& outcome, const std::wstring& pluginId);

// What an uninstall deletes when the service has no list for the item: the
// paths of the install's record, the whole folder where the folder is the
// item's alone (paths empty, whole true), or nothing (message says why). A
// game's own folder goes whole before its record.
struct UninstallChoice {
    std::vector<std::wstring> paths;
    std::wstring folder;
    bool whole = false;
    std::wstring message;
};
// listFailed: the service's list could not be had (never the whole folder
// then).
UninstallChoice ChooseWithoutList(RecordKind kind, const std::wstring& id, const std::wstring& installDir,
                                  bool listFailed);

// The texts of those choices.
inline constexpr const wchar_t* kListFailedNote = L"未能获取删除列表，按安装记录删除。";
inline constexpr const wchar_t* kNoRecord = L"没有找到该插件的文件记录，未删除任何文件。";
inline constexpr const wchar_t* kListFailedNoRecord =
    L"未能获取该插件的删除列表，也没有找到该插件的文件记录，未删除任何文件。";
// "将把【folder】文件夹下的所有<what>（共N个文件和文件夹）移到回收站，<confirm>"
std::wstring WholeFolderQuestion(const std::wstring& folder, const wchar_t* what, const wchar_t* confirm);
// The message of a game folder that was not emptied.
std::wstring FolderDeleteFailedText(const std::wstring& folder);

// The Nexon Launcher's uninstaller as its registry entry places it; empty
// when the entry is missing or empty.
std::wstring NexonUninstallerPath();

// Deletes the game's desktop entry.
void DeleteGameShortcuts(const GameInfo& game);

} // namespace install
