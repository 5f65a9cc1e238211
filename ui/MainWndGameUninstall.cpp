// The uninstall of a game from its row: the folder view first, then the
// game's folder (where it is the game's alone; else what the game's install
// recorded) moved to the Trash on a worker; once it is done, the record,
// the row and the offer to undo, and the desktop entry when not undone. The
// Nexon Launcher's entry runs the launcher's own uninstaller instead.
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
    task->game_id = game.game_id;
    task->name = game.name;
    // Never a folder that others share: then only what the game brought.
    install::UninstallChoice choice = install::ChooseWithoutList(install::RecordKind::Game, game.game_id, installFolder, false);
    if (!choice.whole && choice.paths.empty()) {
        if (ShowBox(game.name, L"没有找到该游戏的文件记录，未删除任何文件。\n【" + installFolder + L"】", 2, L"打开文件夹",
                    L"确定") == 1)
            CViewPathWnd::OpenInExplorer(installFolder);
        return;
    }
    const std::wstring question =
        choice.whole ? install::WholeFolderQuestion(installFolder, L"文件", L"确定卸载吗？")
                     : L"将把【" + choice.paths.front() + L"】等文件夹和文件移到回收站，确定卸载吗？";
    if (!choice.whole) {
        task->folder = choice.folder;
        task->paths = std::move(choice.paths);
    }
    if (ShowBox(L"警告！", question, 2, L"确定卸载", L"取消") != 1) return;

    threads.StartThread(&ThreadDeleteFolder<CMainWnd>, std::move(task));
}

// The record, the desktop entry and the row change once the files are gone,
// so that "取消" before a delete for good and "撤销" after leave the game as
// it was.
void CMainWnd::OnGameFolderDeleted(std::unique_ptr<install::DeleteResult> posted, intptr_t) {
    const std::unique_ptr<install::DeleteResult> result = std::move(posted);
    if (!result) return;
    const DeleteEnd end = FinishTrashDelete(result->outcome, L"卸载");
    if (end == DeleteEnd::Declined) return;
    if (end == DeleteEnd::Failed)
        OnFolderDeleteFailed(0, std::make_unique<std::wstring>(install::FolderDeleteFailedText(result->folder)));
    install::SetItemInstalled(install::RecordKind::Game, result->id, false);
    CContainerUI* row = FindGameRow(result->id);
    const auto* shown = row ? TagAs<const GameInfo>(row) : nullptr;
    const std::wstring size = shown ? shown->size : std::wstring();
    ShowUninstalled(row, !shown ? L"" : shown->charge_type == L"1" && shown->residue_time < 1 ? L"付费下载" : L"下载");
    tray.ShowBalloon(L"卸载成功！", result->name, 8000);
    // Undone, every entry back: the game is installed again, its desktop
    // entry never went.
    if (OfferTrashUndo(result->outcome, L"卸载成功") == install::Undo::Undone) {
        install::SetItemInstalled(install::RecordKind::Game, result->id, true);
        if (CContainerUI* back = FindGameRow(result->id)) {
            rows::ShowFinished(back, rows::kGameRowChildren, rows::SizeText(size), L"已安装");
            if (CControlUI* arrow = rows::ChildAt(back, 10); arrow && arrow->GetName() == L"game_startexedrop_btn")
                arrow->SetVisible(true);
        }
        return;
    }
    GameInfo game;
    game.name = result->name;
    install::DeleteGameShortcuts(game);
}

void CMainWnd::OnFolderDeleteFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    const std::wstring message = TakeText(std::move(text));
    ShowBox(L"卸载", message, 1, L"确定", L"取消");
}
