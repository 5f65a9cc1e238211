#include "install/Uninstall.h"

#include <sys/stat.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/DesktopEntry.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

namespace {

// One GET of the list. Its body goes to a file of a private folder: only
// then does a failed transfer tell itself from an answer (the body then
// holds the transfer's error text).
DeletionListAnswer GetDeletionList(const std::string& url, const std::string& headers, long& status) {
    DeletionListAnswer answer;
    const std::string folder = platform::KnownFolders::NewPrivateTempFolder();
    if (folder.empty()) {
        answer.failed = true;
        return answer;
    }
    const std::string file = folder + "/list";
    CHttpClient http;
    http.Init();
    std::string error;
    status = http.Request(url, CHttpClient::kMethodGet, error, headers.c_str(), platform::FromUtf8(file));
    http.Cleanup();
    struct stat st {};
    const bool tooLarge = ::stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kMaxDeletionList);
    answer.failed = !error.empty() || tooLarge || status >= 500 ||
                    platform::ReadRegularFile(file, answer.body) == platform::ReadResult::NotReadable;
    if (answer.failed && answer.body.empty()) answer.body = error;
    platform::RemoveTree(folder);
    return answer;
}

} // namespace

DeletionListAnswer FetchDeletionList(const std::string& url) {
    if (url.empty()) return {};
    const std::string headers = g_Data.BuildRequestHeaders();
    DeletionListAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        long status = 0;
        answer = GetDeletionList(url, headers, status);
        if (!answer.failed && status >= 200 && status <= 300 && !answer.body.empty()) break;
        if (attempt == 0) {
            if (!platform::SleepOnThisThread(std::chrono::milliseconds(1000))) return {true, {}};
            g_Log.WriteLogFormat(L".\\ThreadFunc", __LINE__, L"%ls",
                                 platform::FromUtf8(answer.body).c_str());
        }
    }
    return answer;
}

FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep) {
    if (!IsUsableInstallFolder(folder)) return FolderDelete::Refused;
    bool failed = false;
    DeleteFolderRecursive(folder, keep, failed);
    return failed ? FolderDelete::PartlyFailed : FolderDelete::Done;
}

bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder, const InstalledMarks& records) {
    if (jsonread::AtoiText(ReadRecord(records, RecordKind::Plugin, pluginId, RecordKey::Installed)) == 0) return false;
    if (!platform::EqualsNoCase(ReadRecord(records, RecordKind::Plugin, pluginId, RecordKey::InstallPath), folder))
        return false;
    return SetItemInstalled(RecordKind::Plugin, pluginId, false);
}

std::wstring FolderDeleteFailedText(const std::wstring& folder) {
    return L"【" + folder + L"】里面有部分文件删除失败，请手动删除！";
}

std::wstring NexonUninstallerPath() {
    const std::wstring folder = NexonLauncherFolder();
    return folder.empty() ? std::wstring() : folder + L"/Uninstall.exe";
}

void DeleteGameShortcuts(const GameInfo& game) { DeleteDesktopEntry(game.name); }

} // namespace install
