// The game tool of a game page: started once a worker found that the copy in
// the program folder has the page's digest, otherwise fetched with its
// progress on the page and started once the fetched copy passed the same
// check.
#include "core/Data.h"
#include "core/Globals.h"
#include "install/GameTool.h"
#include "install/ThreadDownloadGameTool.h"
#include "ui/DownloadRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

bool CMainWnd::OpenGameTool(CControlUI* button) {
    const auto* query = TagAs<const GameListQuery>(button);
    if (!query) return false;
    const std::wstring path = install::GameToolPath(query->category);
    if (path.empty()) {
        ShowBox(L"游戏工具", L"暂时没有支持该游戏的工具！", 1, L"确定", L"取消");
        return false;
    }
    // The copy's digest is checked on the worker, which fetches the tool when
    // the copy is not the page's.
    button->SetEnabled(false);
    threads.StartThread(&ThreadDownloadGameTool<CMainWnd>, std::make_unique<CategoryInfo>(query->category));
    return true;
}

void CMainWnd::LaunchGameTool(std::wstring path, std::wstring argument) {
    std::wstring why;
    if (install::LaunchGameTool(path, argument, &why)) return;
    // The fixed text first; the reason (wine missing, for one) below it.
    ShowBox(L"启动补丁工具", why.empty() ? L"启动补丁工具程序失败。" : L"启动补丁工具程序失败。\n" + why, 1, L"确定",
            L"取消");
}

void CMainWnd::OnGameToolDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t) {
    if (!record || !m_pageCategory || m_pageCategory->category_id != std::to_wstring(record->item)) return;
    CControlUI* full = m_pm.FindControl(L"plugin_helper_hor");
    CControlUI* bar = m_pm.FindControl(L"plugin_helper_process");
    if (!full || !bar) return;
    const double ratio = rows::ProgressRatio(record->now, record->total);
    bar->SetFloatPos({0, 0, static_cast<int>(full->GetFixedWidth() * ratio), full->GetFixedHeight()});
    bar->SetVisible(true);
}

namespace {

void EndToolDownload(CPaintManagerUI& pm) {
    if (CControlUI* bar = pm.FindControl(L"plugin_helper_process")) bar->SetVisible(false);
    if (CControlUI* button = pm.FindControl(L"plugin_helper")) button->SetEnabled(true);
}

} // namespace

void CMainWnd::OnGameToolDownloaded(std::unique_ptr<CategoryInfo> category) {
    EndToolDownload(m_pm);
    if (category) LaunchGameTool(install::GameToolPath(*category), L"");
}

void CMainWnd::OnGameToolDownloadFailed(std::unique_ptr<CategoryInfo> category, std::wstring message) {
    EndToolDownload(m_pm);
    if (category) ShowDownloadFailureBox(category->name, message, L"游戏工具下载失败，请从网盘下载");
}
