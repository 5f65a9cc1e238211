#include "install/Uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/DesktopEntry.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "platform/IniFile.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

namespace {

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The text of one list element: a number gives its decimal form; anything
// but a string or number gives "", which names nothing.
std::string ElementText(const Json::Value& element) {
    if (element.isString()) return element.asString();
    if (element.isIntegral()) return element.isUInt64() ? std::to_string(element.asUInt64())
                                                        : std::to_string(element.asInt64());
    if (element.isDouble()) return Json::Value(element).asString();
    return {};
}

} // namespace

bool IsUsableInstallFolder(const std::wstring& folder) {
    const std::string path = platform::FileName(folder);
    return !path.empty() && path[0] == '/' && !platform::IsProtectedFolder(path);
}

std::string FetchDeletionList(const std::string& url) {
    const std::string headers = g_Data.BuildRequestHeaders();
    std::string body;
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHttpClient http;
        http.Init();
        body.clear();
        const long status = http.Request(url, CHttpClient::kMethodGet, body, headers.c_str());
        if (status >= 200 && status <= 300 && !body.empty()) break;
        if (attempt == 0) {
            if (!platform::SleepOnThisThread(std::chrono::milliseconds(1000))) return {};
            g_Log.WriteLogFormat(L".\\ThreadFunc", __LINE__, L"%s", body.c_str());
        }
    }
    return body;
}

std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) return std::nullopt;
    if (!(root.isArray() || root.isObject()) || root.empty()) return std::nullopt;
    std::vector<std::wstring> paths;
    const std::string folder = platform::FileName(installDir);
    for (const Json::Value& element : root) {
        const std::string joined = platform::JoinInside(folder, ElementText(element));
        if (!joined.empty()) paths.push_back(platform::FromUtf8(joined));
    }
    return paths;
}

bool DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                       const std::wstring& keep) {
    bool failed = false;
    if (!IsUsableInstallFolder(installDir)) return !paths.empty();
    const std::string folder = platform::FileName(installDir);
    for (const std::wstring& path : paths) {
        const std::string name = platform::FileName(path);
        if (!platform::IsStrictlyInside(folder, name) || !Exists(name)) continue;
        if (IsRealFolder(name)) DeleteFolderRecursive(path + L"/", keep, failed);
        else if (!platform::EqualsNoCase(path, keep) && ::unlink(name.c_str()) != 0) failed = true;
    }
    return failed;
}

FolderDelete DeleteInstallFolder(const std::wstring& folder, const std::wstring& keep) {
    if (!IsUsableInstallFolder(folder)) return FolderDelete::Refused;
    bool failed = false;
    DeleteFolderRecursive(folder, keep, failed);
    return failed ? FolderDelete::PartlyFailed : FolderDelete::Done;
}

bool MarkPluginUninstalled(const std::wstring& pluginId, const std::wstring& folder) {
    platform::IniFile ini(platform::FileName(g_Data.GetConfigIniPath()));
    const std::wstring section = RecordSection(RecordKind::Plugin, pluginId);
    if (jsonread::AtoiText(ini.GetString(section, L"installed")) == 0) return false;
    if (!platform::EqualsNoCase(ini.GetString(section, L"install_path"), folder)) return false;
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
