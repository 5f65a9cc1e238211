// A plugin's row while its download task runs (install/ThreadDownloadPlugin.h
// posts; ui/MainWndDownloadRows.cpp draws what every list's row shows), and
// what an install leaves behind: the record, the package of plugins that
// ask for it gone, the tray balloon and the deduction of a paid download.
#include <cstdio>

#include "core/Data.h"
#include "core/Globals.h"
#include "install/InstallRecords.h"
#include "install/PackageDownload.h"
#include "install/TaskProgress.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

constexpr int kKind = install::kKindPlugin;
// Valid only for rows of install_type 2; elsewhere this index holds a detail label, which is why
// each use below compares the control's name first.
constexpr int kStartButton = 11;

} // namespace

// The three progress handlers take the same path and differ only in the percent constant, which
// tells ShowTaskPhase which phase the figures belong to.
void CMainWnd::OnPluginDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kTransferPercent);
}
void CMainWnd::OnPluginVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kVerifyPercent);
}
void CMainWnd::OnPluginUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kUnzipPercent);
}
void CMainWnd::OnPluginWaitVerify(std::wstring pluginId) { ShowTaskWaiting(kKind, pluginId, L"等待校验"); }
void CMainWnd::OnPluginWaitUnzip(std::unique_ptr<PluginInfo> info) {
    if (info) ShowTaskWaiting(kKind, info->plugins_id, L"等待解压");
}
// The handler keeps ownership while the shared code borrows the pointer; a null record is passed
// on as null with an empty id.
void CMainWnd::OnPluginDownloadFailed(std::unique_ptr<PluginInfo> info, std::wstring message) {
    OnTaskDownloadFailed(kKind, info.get(), info ? info->plugins_id : std::wstring(), message);
}
void CMainWnd::OnPluginDownloadRefused(std::unique_ptr<PluginInfo> info, std::wstring message) {
    OnPluginDownloadFailed(std::move(info), std::move(message));
}

// A false result from ShowTaskFailed ends the handler before the record is used, and the lines
// after it rely on the record being there. The package is removed before the box opens, so it does
// not linger while the box waits for an answer.
void CMainWnd::OnPluginVerifyFailed(std::unique_ptr<PluginInfo> plugin, std::wstring message) {
    if (!ShowTaskFailed(kKind, plugin.get(), plugin ? plugin->plugins_id : std::wstring(), L"校验失败")) return;
    // The next attempt downloads anew instead of resuming a bad file.
    if (const std::wstring package = PluginPackagePath(*plugin); !package.empty())
        CPackageDownload::RemoveFile(package);
    ShowBox(plugin->name, message, 1, L"确定", L"取消");
}

// Unlike a failed verification, this leaves the downloaded package in place. An empty message
// changes only the row, without a box.
void CMainWnd::OnPluginUnzipFailed(std::unique_ptr<PluginInfo> plugin, std::wstring message) {
    if (!ShowTaskFailed(kKind, plugin.get(), plugin ? plugin->plugins_id : std::wstring(), L"解压失败")) return;
    if (!message.empty()) ShowBox(plugin->name, message, 1, L"确定", L"取消");
}

void CMainWnd::OnPluginInstalled(std::unique_ptr<PluginInfo> owned) {
    if (!owned) return;
    const PluginInfo plugin = *owned;
    // The row may be missing, for example when another game's list is shown; the record, the
    // balloon and the deduction below do not depend on it.
    if (CContainerUI* row = FindPluginListRow(plugin.plugins_id)) {
        rows::ShowFinished(row, rows::kPluginRowChildren, rows::SizeText(plugin.size), L"已安装");
        CControlUI* start = rows::ChildAt(row, kStartButton);
        if (plugin.install_type == L"2" && start && start->GetName() == L"plugin_startexe_btn") start->SetVisible(true);
    }
    install::SetItemInstalled(install::RecordKind::Plugin, plugin.plugins_id, true);
    // Only install_type 1 gives up its package after the install; for other types the file stays
    // in the download folder. An empty path means that no usable package name could be formed, and
    // nothing is removed.
    if (plugin.install_type == L"1") {
        if (const std::wstring package = PluginPackagePath(plugin); !package.empty())
            CPackageDownload::RemoveFile(package);
    }
    tray.ShowBalloon(L"安装成功！", plugin.name, 8000);
    // The deduction is made only here, after the install is recorded, so a task that ends in one
    // of the failure handlers above deducts nothing. It carries its own copy of the record.
    if (plugin.charge_type == L"1") {
        auto deduction = std::make_unique<DownloadDeduction>();
        deduction->type = L"1";
        deduction->parallelism_id = plugin.plugins_id;
        deduction->plugin = plugin;
        DeductDownload(std::move(deduction));
    }
}

// What the install replaced is back, and the record says what it said
// before: the row shows that record.
void CMainWnd::OnPluginInstallUndone(std::unique_ptr<PluginInfo> owned) {
    if (!owned) return;
    CContainerUI* row = FindPluginListRow(owned->plugins_id);
    // If the record still says installed, an earlier install was restored, and the row keeps its
    // installed look.
    if (!row || install::IsItemInstalled(install::RecordKind::Plugin, owned->plugins_id)) return;
    rows::ShowCancelled(row, rows::kPluginRowChildren, rows::SizeText(owned->size));
    if (CControlUI* status = rows::ChildAt(row, rows::kPluginRowChildren.status)) {
        // Set after ShowCancelled, so that this text is the one left in the status column.
        status->SetText(L"已撤销");
        status->SetVisible(true);
    }
    if (CControlUI* start = rows::ChildAt(row, kStartButton); start && start->GetName() == L"plugin_startexe_btn")
        start->SetVisible(false);
}
