/*
 * Works out what an uninstall may delete and moves whole folders away through CFolderGate, which
 * reports in a TrashOutcome. A plugin's deletion list is fetched with one retry; where there is
 * none to use, ChooseWithoutList falls back on the install records or, for a folder that belongs
 * to the item alone, on the whole folder. Other functions compare folders and outcomes with those
 * records, or build the texts the player sees.
 */
#include "install/Uninstall.h"

#include <sys/stat.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/DesktopEntry.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/WinePrefixes.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Trash.h"
#include "platform/Text.h"

namespace install {

namespace {

// One GET of the list, kept in memory: the client stops the transfer as soon
// as the answer outgrows kMaxDeletionList (CHttpClient::kMaxAnswerBytes).
// A transfer that failed leaves its error text as the body, which reads as
// no list.
bool GetDeletionList(const std::string& url, const std::string& headers, std::string& body) {
    CHttpClient http;
    http.Init();
    const long status = http.Request(url, CHttpClient::kMethodGet, body, headers.c_str());
    http.Cleanup();
    // A good status alone is not enough: a 200 whose body is, say, an error page counts as failed
    // unless it reads as a list.
    return status >= 200 && status < 300 && IsReadableDeletionList(body);
}

} // namespace

DeletionListAnswer FetchDeletionList(const std::string& url) {
    if (url.empty()) return {};
    const std::string headers = g_Data.BuildRequestHeaders();
    DeletionListAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        answer.failed = !GetDeletionList(url, headers, answer.body);
        if (!answer.failed) break;
        if (attempt == 0) {
            // The pause comes only after the first failure. When the sleep returns false, the
            // fetch ends as failed with an empty body, without a second request.
            if (!platform::SleepOnThisThread(std::chrono::milliseconds(1000))) return {true, {}};
            g_Log.WriteLogFormat(L".\\ThreadFunc", __LINE__, L"%ls", platform::FromUtf8(answer.body).c_str());
        }
    }
    return answer;
}

FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep, TrashOutcome& out) {
    // Checked before the gate exists, so a refusal moves nothing and leaves out as the caller
    // passed it.
    if (!IsUsableInstallFolder(folder) || IsPrefixGuarded(platform::FileName(folder))) return FolderDelete::Refused;
    CFolderGate gate;
    gate.RemoveFolder(platform::FileName(folder), keep.empty() ? std::string() : platform::FileName(keep));
    out = gate.Take();
    // Only out.failed decides here. Entries in out.noTrash can come with Done, so the caller has
    // to look at them as well.
    return out.failed ? FolderDelete::PartlyFailed : FolderDelete::Done;
}

bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder, const InstalledMarks& records) {
    if (jsonread::AtoiText(ReadRecord(records, RecordKind::Plugin, pluginId, RecordKey::Installed)) == 0) return false;
    if (!platform::EqualsNoCase(ReadRecord(records, RecordKind::Plugin, pluginId, RecordKey::InstallPath), folder))
        return false;
    return SetItemInstalled(RecordKind::Plugin, pluginId, false);
}

UninstallChoice ChooseWithoutList(RecordKind kind, const std::wstring& id, const std::wstring& installDir,
                                  bool listFailed) {
    UninstallChoice choice;
    const InstalledMarks records = ReadInstalledMarks();
    const InstalledEntries recorded = ReadInstalledEntries(records, kind, id);
    // A failed list makes alone false whatever the folder holds, which rules out the whole-folder
    // branch below.
    const bool alone = !listFailed && FolderBelongsToItemAlone(records, kind, id, installDir);
    // A game's own folder (everything in it came with the game) goes whole.
    if (kind != RecordKind::Game || !alone) {
        // A plugin with recorded names gets just those paths, even in a folder of its own. One
        // without names goes on to the test of alone.
        if (!recorded.names.empty()) {
            choice.folder = WithTrailingSlash(recorded.folder);
            for (const std::wstring& name : recorded.names) choice.paths.push_back(choice.folder + name);
            return choice;
        }
    }
    if (alone) {
        choice.folder = WithTrailingSlash(installDir);
        choice.whole = true;
    } else {
        choice.folder = installDir;
        choice.message = listFailed ? kListFailedNoRecord : kNoRecord;
    }
    return choice;
}

std::wstring WholeFolderQuestion(const std::wstring& folder, const wchar_t* what, const wchar_t* confirm) {
    // CountEntries includes the folder itself: a folder with 3 files counts 4 and is shown as 3.
    // Zero stays zero, since size_t would wrap.
    size_t count = platform::CountEntries(platform::LexicalPath(platform::FileName(folder)));
    // The folder itself is not one of its files.
    if (count > 0) --count;
    return L"将把【" + folder + L"】文件夹下的所有" + what + L"（共" + std::to_wstring(count) +
           L"个文件和文件夹）移到回收站，" + confirm;
}

bool ListMissedRecordedFiles(const TrashOutcome& outcome, const std::wstring& pluginId) {
    if (!outcome.moved.empty() || !outcome.noTrash.empty() || outcome.failed) return false;
    const InstalledEntries recorded = ReadInstalledEntries(ReadInstalledMarks(), RecordKind::Plugin, pluginId);
    for (const std::wstring& name : recorded.names) {
        const std::string path = platform::JoinInside(platform::FileName(recorded.folder), platform::ToUtf8(name));
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link with a missing target still counts
        // as present.
        if (!path.empty() && ::lstat(path.c_str(), &st) == 0) return true;
    }
    return false;
}

std::wstring FolderDeleteFailedText(const std::wstring& folder) {
    return L"【" + folder + L"】里面有部分文件删除失败，请手动删除！";
}

std::wstring NexonUninstallerPath() {
    const std::wstring folder = NexonLauncherFolder();
    // An empty folder must not turn into "/Uninstall.exe".
    return folder.empty() ? std::wstring() : folder + L"/Uninstall.exe";
}

void DeleteGameShortcuts(const GameInfo& game) { DeleteDesktopEntry(game.name); }

} // namespace install
