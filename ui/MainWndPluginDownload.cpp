// The start of a plugin download from its row's install button: the user
// must be signed in, a paid plugin is paid for first, a plugin that is only
// a link opens it, and the World of Warcraft executable chosen in the folder
// window gives the add-on folder. Only when every check passed are the
// folders recorded and the worker started.
//
// The payment and folder windows are modal: while they are up, queued calls
// run and may rebuild the list, so the row is looked up again by the plugin's
// id after each of them and the start works from its own copy of the record.
#include <cwchar>

#include "api/ThreadFuncReport.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/OneKeyPluginWnd.h"
#include "install/SetPluginPathWnd.h"
#include "install/ThreadDownloadPlugin.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "install/TaskProgress.h"
#include "ui/DownloadRows.h"
#include "install/StartChecks.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/PayWnd.h"
#include "uikit/List.h"
#include "webview/JsCallBridge.h"
#include "uikit/ControlTag.h"

CContainerUI* CMainWnd::FindPluginListRow(const std::wstring& pluginId) {
    return DownloadRow(install::kKindPlugin, pluginId);
}

std::wstring CMainWnd::PluginPackagePath(const PluginInfo& plugin) {
    const std::wstring folder = install::GetPluginDownloadPath(jsonread::AtoiText(plugin.plugins_id));
    const std::wstring name = GetFileNamePart(Utf8ToWide(plugin.file_url));
    if (folder.empty() || folder[0] != L'/' || !platform::IsSafeRelativeName(platform::ToUtf8(name))) return {};
    return install::WithTrailingSlash(folder) + name;
}

// The web address of an item that is only a link: the catalogue's address,
// or the address handed to the shell's URL handler ("url.dll,... ADDRESS").
// Only web addresses are opened.
void CMainWnd::OpenItemLink(const std::string& fileUrl) {
    std::string address = fileUrl;
    if (fileUrl.rfind("url.dll", 0) == 0) {
        const size_t space = fileUrl.find_last_of(" \t");
        address = space == std::string::npos ? std::string() : fileUrl.substr(space + 1);
    }
    if (CJsCallBridge::IsWebAddress(address)) CJsCallBridge::OpenInDefaultBrowser(address);
}

int CMainWnd::RunPayWindow(const std::wstring& itemType, const std::wstring& itemId, int& payTimes) {
    CPayWnd pay(itemType, itemId, &payTimes);
    pay.Create(this, L"Quelora", kDialogStyle);
    return pay.ShowModal();
}

int CMainWnd::RunPluginPathWindow(const PluginInfo& plugin, std::wstring& downloadPath, std::wstring& installPath,
                                  std::wstring& exePath) {
    CSetPluginPathWnd folders(2, &downloadPath, &installPath, &exePath, plugin.install_folder);
    folders.SetHelpTitle(plugin.help_title);
    folders.SetHelpUrl(Utf8ToWide(plugin.help_url));
    folders.Create(this, L"Quelora", kDialogStyle);
    return folders.ShowModal();
}

void CMainWnd::StartPluginDownload(CControlUI* button) {
    if (g_Data.GetUserId() == "0") {
        ShowLogin();
        return;
    }
    auto* row = button ? dynamic_cast<CContainerUI*>(button->GetParent()) : nullptr;
    const auto* record = row ? TagAs<const PluginInfo>(row) : nullptr;
    if (!record) return;
    PluginInfo plugin = *record;
    const std::wstring id = plugin.plugins_id;

    // One task per plugin: a row rebuilt while its task runs offers the
    // button again, and a second task would write the same files.
    if (ShowRunningTask(m_pluginTasks, id, plugin.name, row, rows::kPluginRowChildren)) return;
    if (!PayForDownload(install::kKindPlugin, plugin, id)) return;

    if (plugin.file_url_type == 2) {
        OpenItemLink(plugin.file_url);
        ReportDownload(id, L"2", L"1", L"1", L"0", L"0");
        return;
    }

    const int numericId = jsonread::AtoiText(id);
    std::wstring downloadPath = install::GetPluginDownloadPath(numericId);
    std::wstring installPath = install::GetPluginInstallPath(numericId);
    std::wstring exePath = install::GetPluginExePath(numericId);
    if (exePath.empty()) exePath = install::GetCategoryExePath(plugin.category_id);
    if (RunPluginPathWindow(plugin, downloadPath, installPath, exePath) != 1) return;
    if (!CheckPluginFolders(plugin, downloadPath, installPath)) return;

    if (!install::WriteItemFolders(install::RecordKind::Plugin, id, downloadPath, installPath) ||
        !install::WritePluginExePath(id, plugin.category_id, exePath)) {
        ShowBox(L"无法下载到此目录", L"安装目录无法写入配置文件！", 1, L"确定", L"取消");
        return;
    }

    if (plugin.install_type == L"3") {
        PostMsg(&CMainWnd::ShowOneKeyPluginWnd, std::make_unique<PluginInfo>(plugin),
                std::make_unique<std::wstring>(installPath));
        return;
    }

    const uint32_t threadId =
        threads.StartThread(&ThreadDownloadPlugin<CMainWnd>, std::make_unique<PluginInfo>(plugin));
    if (threadId == 0) return;  // the window is going away
    m_pluginTasks[id] = PluginTask{threadId, false};
    rows::ShowWaiting(FindPluginListRow(id), rows::kPluginRowChildren, L"等待", L"等待开始", threadId);
}

bool CMainWnd::CheckPluginFolders(const PluginInfo& plugin, std::wstring& downloadPath, std::wstring& installPath) {
    if (downloadPath.empty()) {
        ShowBox(L"无法下载到此目录", L"路径不能为空！", 1, L"确定", L"取消");
        return false;
    }
    if (installPath.empty()) {
        ShowBox(L"无法安装到此目录", L"路径不能为空！", 1, L"确定", L"取消");
        return false;
    }
    downloadPath = install::WithTrailingSlash(downloadPath);
    installPath = install::WithTrailingSlash(installPath);
    const long long size = std::wcstoll(plugin.size.c_str(), nullptr, 10);
    if (!install::HasFreeSpace(downloadPath, size > 0 ? static_cast<uint64_t>(size) : 0)) {
        ShowBox(L"无法下载到此目录", L"磁盘可用空间不足", 1, L"确定", L"取消");
        return false;
    }
    QLOG(L"插件ID：%ls，下载目录选择：%s,安装目录选择：%s", plugin.plugins_id.c_str(),
         platform::ToUtf8(downloadPath).c_str(), platform::ToUtf8(installPath).c_str());
    if (install::IsDownloadFolderOccupied(install::RecordKind::Plugin, plugin.plugins_id, plugin.name,
                                          {downloadPath, installPath}) &&
        ShowBox(L"提示", install::kOccupiedQuestion, 2, L"继续", L"取消") != 1)
        return false;
    return true;
}

void CMainWnd::ShowOneKeyPluginWnd(std::unique_ptr<PluginInfo> info, std::unique_ptr<std::wstring> folder) {
    std::unique_ptr<PluginInfo> plugin = std::move(info);
    std::unique_ptr<std::wstring> unused = std::move(folder);
    if (plugin) RunOneKeyPluginWindow(*plugin);
}

void CMainWnd::RunOneKeyPluginWindow(const PluginInfo& plugin) {
    COneKeyPluginWnd pack(plugin, COneKeyPluginWnd::LinksTo<CMainWnd>());
    pack.Create(this, L"Quelora", kDialogStyle);
    pack.ShowModal();
}
