// A plugin's row while its download task runs: the worker's stages and the
// progress of its three phases, each found by the plugin's id in
// "plugin_list" (a row that is not shown any more is skipped, the rest of
// the handler runs), and what an install leaves behind: the record, the
// package of plugins that ask for it gone, the tray balloon and the
// deduction of a paid download.
#include <cstdio>

#include "api/ThreadFuncOrder.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "install/InstallRecords.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

const rows::DownloadChildren& kAt = rows::kPluginRowChildren;
constexpr int kStartButton = 11;

template <class T>
std::unique_ptr<T> Take(intptr_t posted) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(posted));
}

} // namespace

// ---- Progress of the three phases -------------------------------------------------

void CMainWnd::ShowPluginPhase(intptr_t posted, intptr_t speedKb, const wchar_t* percentFormat) {
    const std::unique_ptr<DownloadProgress> record = Take<DownloadProgress>(posted);
    if (!record || !rows::TakesProgress(m_pluginTasks, *record)) return;
    rows::ShowPhase(FindPluginListRow(record->key), kAt, *record, static_cast<uint32_t>(speedKb), percentFormat);
}

void CMainWnd::OnPluginDownloadProgress(intptr_t record, intptr_t speedKb) {
    ShowPluginPhase(record, speedKb, L"已下载%.1f%%");
}

void CMainWnd::OnPluginVerifyProgress(intptr_t record, intptr_t speedKb) {
    ShowPluginPhase(record, speedKb, L"校验中%.1f%%");
}

void CMainWnd::OnPluginUnzipProgress(intptr_t record, intptr_t speedKb) {
    ShowPluginPhase(record, speedKb, L"解压中%.1f%%");
}

// ---- Stages the worker posts --------------------------------------------------------

void CMainWnd::OnPluginWaitVerify(intptr_t pluginId, intptr_t) {
    const std::unique_ptr<std::wstring> id = Take<std::wstring>(pluginId);
    if (!id) return;
    // A transfer that ended just as the user cancelled it stops before its
    // check: the row stays reset.
    if (rows::IsTaskCancelled(m_pluginTasks, *id)) return;
    rows::ShowWaiting(FindPluginListRow(*id), kAt, L"等待校验", L"等待校验");
}

void CMainWnd::OnPluginWaitUnzip(intptr_t info, intptr_t) {
    const std::unique_ptr<PluginInfo> plugin = Take<PluginInfo>(info);
    if (!plugin) return;
    if (rows::IsTaskCancelled(m_pluginTasks, plugin->plugins_id)) return;
    rows::ShowWaiting(FindPluginListRow(plugin->plugins_id), kAt, L"等待解压", L"等待解压");
}

void CMainWnd::ShowDownloadFailureBox(const std::wstring& title, const std::wstring& text, const wchar_t* netDiskText) {
    if (text.empty()) return;
    const std::string region = g_Data.GetIsOverseas();
    if (region == "0") ShowBox(title, text, 1, L"确定", L"取消");
    else if (region == "1") ShowBox(title, netDiskText, 1, L"确定", L"取消");
}

void CMainWnd::OnPluginDownloadFailed(intptr_t info, intptr_t text) {
    const std::unique_ptr<PluginInfo> plugin = Take<PluginInfo>(info);
    const std::wstring message = TakeText(text);
    if (!plugin) return;
    rows::ShowFailed(FindPluginListRow(plugin->plugins_id), kAt, L"下载失败");
    ShowDownloadFailureBox(plugin->name, message);
}

void CMainWnd::OnPluginDownloadRefused(intptr_t info, intptr_t text) { OnPluginDownloadFailed(info, text); }

void CMainWnd::OnPluginVerifyFailed(intptr_t info, intptr_t text) {
    const std::unique_ptr<PluginInfo> plugin = Take<PluginInfo>(info);
    const std::wstring message = TakeText(text);
    if (!plugin) return;
    rows::ShowFailed(FindPluginListRow(plugin->plugins_id), kAt, L"校验失败");
    // The next attempt downloads anew instead of resuming a bad file.
    if (const std::wstring package = PluginPackagePath(*plugin); !package.empty())
        std::remove(platform::FileName(package).c_str());
    ShowBox(plugin->name, message, 1, L"确定", L"取消");
}

void CMainWnd::OnPluginUnzipFailed(intptr_t info, intptr_t text) {
    const std::unique_ptr<PluginInfo> plugin = Take<PluginInfo>(info);
    const std::wstring message = TakeText(text);
    if (!plugin) return;
    rows::ShowFailed(FindPluginListRow(plugin->plugins_id), kAt, L"解压失败");
    if (!message.empty()) ShowBox(plugin->name, message, 1, L"确定", L"取消");
}

void CMainWnd::OnPluginInstalled(intptr_t info, intptr_t) {
    const std::unique_ptr<PluginInfo> owned = Take<PluginInfo>(info);
    if (!owned) return;
    const PluginInfo plugin = *owned;
    if (CContainerUI* row = FindPluginListRow(plugin.plugins_id)) {
        rows::ShowFinished(row, kAt, rows::SizeText(plugin.size), L"已安装");
        CControlUI* start = rows::ChildAt(row, kStartButton);
        if (plugin.install_type == L"2" && start && start->GetName() == L"plugin_startexe_btn") start->SetVisible(true);
    }
    install::SetItemInstalled(install::RecordKind::Plugin, plugin.plugins_id, true);
    if (plugin.install_type == L"1") {
        if (const std::wstring package = PluginPackagePath(plugin); !package.empty())
            std::remove(platform::FileName(package).c_str());
    }
    tray.ShowBalloon(L"安装成功！", plugin.name, 8000);
    if (plugin.charge_type == L"1") {
        auto deduction = std::make_unique<DownloadDeduction>();
        deduction->type = L"1";
        deduction->parallelism_id = plugin.plugins_id;
        deduction->plugin = plugin;
        threads.StartThread(&ThreadDeductDownloads<CMainWnd>, std::move(deduction));
    }
}

// ---- Paid downloads ----------------------------------------------------------------

void CMainWnd::OnDownloadsDeducted(intptr_t posted, intptr_t) {
    const std::unique_ptr<DownloadDeduction> deduction = Take<DownloadDeduction>(posted);
    if (!deduction) return;
    struct Line {
        const wchar_t* type;
        const wchar_t* list;
        const wchar_t* button;
        const wchar_t* usedUp;
    };
    static const Line lines[] = {{L"1", L"plugin_list", L"plugin_download_btn", L"付费安装"},
                                 {L"2", L"game_list", L"game_download_btn", L"付费下载"},
                                 {L"3", L"jiasuqi_list", L"jiasuqi_download_btn", L"付费下载"}};
    const Line* line = nullptr;
    for (const Line& l : lines)
        if (deduction->type == l.type) line = &l;
    if (!line) return;
    const std::wstring& id = line == &lines[0]   ? deduction->plugin.plugins_id
                             : line == &lines[1] ? deduction->game.game_id
                                                 : deduction->accelerator.software_id;
    CControlUI* row = rows::FindByUserData(FindAs<CContainerUI>(line->list), id);
    if (!row || !row->GetTag()) return;
    int* residue = line == &lines[0]   ? &reinterpret_cast<PluginInfo*>(row->GetTag())->residue_time
                   : line == &lines[1] ? &reinterpret_cast<GameInfo*>(row->GetTag())->residue_time
                                       : &reinterpret_cast<AcceleratorInfo*>(row->GetTag())->residue_time;
    if (*residue > 0) {
        --*residue;
    } else if (CControlUI* button = m_pm.FindSubControlByName(row, line->button)) {
        button->SetText(line->usedUp);
    }
}

void CMainWnd::OnDeductDownloadsFailed(intptr_t, intptr_t text) { TakeText(text); }
