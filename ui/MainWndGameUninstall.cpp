// The uninstall of a game from its row: the folder view first, then the
// game's folder deleted on a worker while the record, the desktop entry and
// the row change at once; the Nexon Launcher's entry runs the launcher's own
// uninstaller instead.
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "install/StartChecks.h"
#include "install/ThreadUninstall.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/ViewPathWnd.h"
#include "uikit/ControlTag.h"

namespace {

// The row as a downloadable game again; downloadText, when given, is the
// download button's new text.
void ShowUninstalled(CContainerUI* row, const std::wstring& downloadText) {
    if (!row) return;
    const rows::DownloadChildren& at = rows::kGameRowChildren;
    if (CControlUI* status = rows::ChildAt(row, at.status)) {
        status->SetText(L"已卸载");
        status->SetVisible(true);
    }
    if (CControlUI* download = rows::ChildAt(row, at.download)) {
        if (!downloadText.empty()) download->SetText(downloadText);
        download->SetVisible(true);
    }
    if (CControlUI* bar = rows::ChildAt(row, at.progress)) {
        bar->SetFloatPos({0, 0, 5, row->GetFixedHeight()});
        bar->SetVisible(false);
    }
    for (int child : {at.cancel, at.installed})
        if (CControlUI* c = rows::ChildAt(row, child)) c->SetVisible(false);
    // Only the start button's menu arrow: a row of a game that was its own
    // setup has its version label there.
    if (CControlUI* arrow = rows::ChildAt(row, 10); arrow && arrow->GetName() == L"game_startexedrop_btn")
        arrow->SetVisible(false);
}

} // namespace

void CMainWnd::UninstallGame(CControlUI* button) {
    const auto* record = button && button->GetParent()
                             ? TagAs<const GameInfo>(button->GetParent())
                             : nullptr;
    if (!record) return;
    const GameInfo game = *record;
    const int id = jsonread::AtoiText(game.game_id);

    if (id == install::kNexonLauncherGame) {
        const std::wstring uninstaller = install::NexonUninstallerPath();
        if (uninstaller.empty()) return;
        if (!FileExists(uninstaller)) {
            install::SetItemInstalled(install::RecordKind::Game, game.game_id, false);
            return;
        }
        if (RunViewPathWindow(install::GetGameDownloadPath(id), uninstaller, false) != CViewPathWnd::kUninstall) return;
        ShowUninstalled(FindGameRow(game.game_id), L"");
        install::SetItemInstalled(install::RecordKind::Game, game.game_id, false);
        std::wstring why;
        platform::Process started = install::StartProgram(uninstaller, {}, {}, &why);
        if (started.IsStarted()) started.Detach();
        else ShowBox(game.name, why, 1, L"确定", L"取消");
        return;
    }

    const std::wstring downloadFolder = install::GetGameDownloadPath(id);
    const std::wstring installFolder = install::GetGameInstallPath(id);
    if (RunViewPathWindow(downloadFolder, installFolder, false) != CViewPathWnd::kUninstall) return;
    if (installFolder.empty()) return;
    auto task = std::make_unique<install::FolderDeleteTask>();
    task->keep_file = install::WithTrailingSlash(downloadFolder) + GetFileNamePart(Utf8ToWide(game.file_url));
    task->folder = installFolder;
    const std::wstring question = L"将删除【" + installFolder + L"】文件夹下的所有文件，确定全部删除吗？";
    if (ShowBox(L"警告！", question, 2, L"确定删除", L"取消") != 1) return;

    threads.StartThread(&ThreadDeleteFolder<CMainWnd>, std::move(task));
    install::SetItemInstalled(install::RecordKind::Game, game.game_id, false);
    install::DeleteGameShortcuts(game);
    // The record may be gone after the box's modal loop; the row's own is read.
    CContainerUI* row = FindGameRow(game.game_id);
    const auto* current = row ? TagAs<const GameInfo>(row) : nullptr;
    const GameInfo& shown = current ? *current : game;
    ShowUninstalled(row, shown.charge_type == L"1" && shown.residue_time < 1 ? L"付费下载" : L"下载");
    tray.ShowBalloon(L"卸载成功！", game.name, 8000);
}

void CMainWnd::OnFolderDeleteFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    const std::wstring message = TakeText(std::move(text));
    ShowBox(L"卸载成功", message, 1, L"确定", L"取消");
}
