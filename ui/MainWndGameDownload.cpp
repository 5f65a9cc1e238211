// The start of a game download from its row's download button, and what
// follows a launcher's setup: the launcher's row, its record and the start
// of the game that is played through it.
//
// The payment and folder windows are modal: while they are up, queued calls
// run and may rebuild the list, so the row is looked up again by the game's
// id after each of them and the start works from its own copy of the record.
#include "api/ThreadFuncReport.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/SetPathWnd.h"
#include "install/StartChecks.h"
#include "install/ThreadDownloadGame.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/PayWnd.h"
#include "ui/ViewPathWnd.h"
#include "webview/JsCallBridge.h"
#include "uikit/ControlTag.h"

// Both paths go in as the offered folders and are changed in place through their addresses.
// StartGameDownload goes on only with a result of 1.
int CMainWnd::RunGamePathWindow(const GameInfo& game, std::wstring& downloadPath, std::wstring& installPath) {
    CSetPathWnd folders(1, &downloadPath, &installPath, game.install_folder);
    folders.SetHelpTitle(game.help_title);
    folders.SetHelpUrl(Utf8ToWide(game.help_url));
    folders.Create(this, L"Quelora", kDialogStyle);
    return folders.ShowModal();
}

// A game that is only a link has no worker: nothing is registered in m_gameTasks and its row keeps
// its look.
void CMainWnd::OpenGameLink(const GameInfo& game) {
    OpenItemLink(game.file_url);
    ReportDownload(game.game_id, L"1", L"1", L"1", L"0", L"0");
}

// Shared by the download button and by the launcher setup. The row may be null when the list shows
// other games; the worker starts all the same, with its own copy of the record.
void CMainWnd::StartGameWorker(const GameInfo& game) {
    CContainerUI* row = FindGameRow(game.game_id);
    // Asked again although StartGameDownload did so already: calls that ran during its windows may
    // have started the same game.
    if (ShowRunningTask(m_gameTasks, game.game_id, game.name, row, rows::kGameRowChildren)) return;
    const uint32_t threadId = threads.StartThread(GameWorkerFor<CMainWnd>(jsonread::AtoiText(game.game_id)),
                                                  std::make_unique<GameInfo>(game));
    if (threadId == 0) return;  // the window is going away
    // This replaces the entry of an earlier, ended task, along with its cancelled mark. Ended
    // entries may stay in the map, because ShowRunningTask also asks whether the thread still
    // lives.
    m_gameTasks[game.game_id] = PluginTask{threadId, false};
    rows::ShowWaiting(row, rows::kGameRowChildren, L"等待", L"等待开始", threadId);
}

void CMainWnd::StartGameDownload(CControlUI* button) {
    if (g_Data.GetUserId() == "0") {
        ShowLogin();
        return;
    }
    const auto* record = button && button->GetParent()
                             ? TagAs<const GameInfo>(button->GetParent())
                             : nullptr;
    if (!record) return;
    GameInfo game = *record;
    // One task per game: a row rebuilt while its task runs offers the
    // button again.
    if (ShowRunningTask(m_gameTasks, game.game_id, game.name, dynamic_cast<CContainerUI*>(button->GetParent()),
                        rows::kGameRowChildren))
        return;
    const auto refuse = [&](const install::Refusal& r) { ShowBox(r.title, r.text, 1, r.button, L"取消"); };

    // Passes at once for a free game or one with downloads left: charge type "1" with 0 left opens
    // the payment window, with 3 left it does not. A new balance goes into this copy as well as
    // into the row's record.
    if (!PayForDownload(install::kKindGame, game, game.game_id)) return;
    const int id = jsonread::AtoiText(game.game_id);
    if (auto refusal = install::CheckLauncherPrerequisite(id)) return refuse(*refusal);
    // Comes after the payment and launcher checks, so they hold for links too, and before the
    // folders, which a link does not need.
    if (game.file_url_type == 2) return OpenGameLink(game);

    install::ItemFolders folders = install::OfferedGameFolders(game);
    if (RunGamePathWindow(game, folders.download, folders.install) != 1) return;
    if (auto refusal = install::CheckGameFolders(game, folders)) return refuse(*refusal);
    QLOG(L"游戏ID：%ls，下载目录选择：%s，安装目录选择：%s", game.game_id.c_str(),
         platform::ToUtf8(folders.download).c_str(), platform::ToUtf8(folders.install).c_str());
    // The question comes up only when the folder is occupied; any answer but 1 gives up the start.
    if (install::IsDownloadFolderOccupied(install::RecordKind::Game, game.game_id, game.name, folders) &&
        ShowBox(L"提示", install::kOccupiedQuestion, 2, L"继续", L"取消") != 1)
        return;
    // Written only after the last question, so a start given up in any window leaves the earlier
    // folder record as it was.
    install::WriteItemFolders(install::RecordKind::Game, game.game_id, folders.download, folders.install);
    StartGameWorker(game);
}

void CMainWnd::OnNexonLauncherInstalled(std::unique_ptr<GameInfo> info) { OnLauncherInstalled(std::move(info), true); }

void CMainWnd::OnReflectionLauncherInstalled(std::unique_ptr<GameInfo> info) {
    OnLauncherInstalled(std::move(info), false);
}

// Settles the launcher's own row first, then starts the game played through it. Whether the setup
// worked is decided by CompleteLauncherInstall, not by the fact that this call arrived.
void CMainWnd::OnLauncherInstalled(std::unique_ptr<GameInfo> posted, bool nexon) {
    if (!posted) return;
    const GameInfo launcher = *posted;
    posted.reset();
    const install::LauncherOutcome outcome = install::CompleteLauncherInstall(launcher);
    CContainerUI* row = FindGameRow(launcher.game_id);
    if (!outcome.installed) {
        if (row) {
            rows::ShowCancelled(row, rows::kGameRowChildren, rows::SizeText(launcher.size));
            // Set after ShowCancelled, which resets the row, so that this text is the one that
            // stays.
            if (CControlUI* status = rows::ChildAt(row, rows::kGameRowChildren.status)) status->SetText(L"取消安装");
        }
        ShowBox(launcher.name, nexon ? L"未检测到Nexon安装成功" : L"未检测到ReflectionNetworkLauncher安装成功", 1,
                L"确定", L"取消");
        return;
    }
    if (row) {
        rows::ShowFinished(row, rows::kGameRowChildren, rows::SizeText(launcher.size), L"安装成功");
        if (CControlUI* state = rows::ChildAt(row, rows::kGameRowChildren.state)) state->SetText(L"");
        // ShowTaskPhase hid this arrow while the task ran. It comes back for Nexon only; for the
        // other launcher the null pointer skips it.
        if (CControlUI* arrow = nexon ? row->FindSubControl(L"game_startexedrop_btn") : nullptr)
            arrow->SetVisible(true);
    }
    tray.ShowBalloon(nexon ? L"Nexon安装成功，开始安装Hit2游戏本体！"
                           : L"ReflectionNetworkLauncher安装成功，开始安装暗黑4游戏本体！",
                     launcher.name, 8000);
    if (!outcome.startBody) return;
    const std::wstring bodyId = std::to_wstring(nexon ? install::kNexonGame : install::kReflectionGame);
    auto* list = FindAs<CContainerUI>(L"game_list");
    // The game is started from its record in the list as shown now. If the page holds no such row,
    // nothing starts and nothing is said.
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const auto* body = TagAs<const GameInfo>(list->GetItemAt(i));
        // The ids are compared as numbers, so a different spelling of the same number still
        // matches. Rows without a record are skipped.
        if (!body || jsonread::AtoiText(body->game_id) != jsonread::AtoiText(bodyId)) continue;
        const GameInfo copy = *body;
        // Goes straight to the link or the worker, without the payment, folder and occupied
        // questions that StartGameDownload asks.
        if (copy.file_url_type == 2) OpenGameLink(copy);
        else StartGameWorker(copy);
        return;
    }
}
