// The game rows while their worker runs: progress, the waits, the failures
// with their boxes, the installed state and what follows it. Every post
// names its game by id, and the row is looked up afresh: the list may have
// been rebuilt (or show another page) since the worker started, in which
// case the row is left alone but the boxes and the install's fix-ups still
// happen.
#include <unistd.h>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/GameFixups.h"
#include "install/InstallRecords.h"
#include "install/PackageDownload.h"
#include "install/TaskProgress.h"
#include "install/Uninstall.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

constexpr int kKind = install::kKindGame;
constexpr int kBalloonMs = 8000;

// Child 10 of a game row is the start button's menu arrow, which only rows
// of unpacked games have.
CControlUI* StartMenuArrow(CContainerUI* row) {
    CControlUI* arrow = rows::ChildAt(row, 10);
    return arrow && arrow->GetName() == L"game_startexedrop_btn" ? arrow : nullptr;
}

// The package of a game in its download folder, as the worker named it from
// file_url; "" when the folder is unknown or the name would leave it.
std::wstring GamePackagePath(const GameInfo& game) {
    const std::wstring folder = install::GetGameDownloadPath(jsonread::AtoiText(game.game_id));
    const std::wstring name = GetFileNamePart(Utf8ToWide(game.file_url));
    if (folder.empty() || folder[0] != L'/' || !platform::IsSafeRelativeName(platform::ToUtf8(name))) return {};
    return install::WithTrailingSlash(folder) + name;
}

} // namespace

CContainerUI* CMainWnd::FindGameRow(const std::wstring& gameId) { return DownloadRow(kKind, gameId); }

void CMainWnd::OnGameDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kTransferPercent);
}
void CMainWnd::OnGameVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kVerifyPercent);
}
void CMainWnd::OnGameUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kUnzipPercent);
}
void CMainWnd::OnGameWaitVerify(std::wstring gameId) { ShowTaskWaiting(kKind, gameId, L"等待校验"); }
void CMainWnd::OnGameWaitUnzip(std::unique_ptr<GameInfo> game) {
    if (game) ShowTaskWaiting(kKind, game->game_id, L"等待解压");
}
void CMainWnd::OnGameDownloadFailed(std::unique_ptr<GameInfo> game, std::wstring message) {
    OnTaskDownloadFailed(kKind, game.get(), game ? game->game_id : std::wstring(), message);
}
void CMainWnd::OnGameDownloadRefused(std::unique_ptr<GameInfo> game, std::wstring message) {
    OnGameDownloadFailed(std::move(game), std::move(message));
}

void CMainWnd::OnGameVerifyFailed(std::unique_ptr<GameInfo> game, std::wstring) {
    if (!game) return;
    const GameInfo failed = *game;
    game.reset();
    ShowTaskFailed(kKind, &failed, failed.game_id, L"校验失败");
    if (ShowBox(failed.name, L"校验失败，是否删除错误的安装包？", 2, L"删除", L"暂不删除") != 1) return;
    const std::wstring package = GamePackagePath(failed);
    if (package.empty()) return;
    // The part an interrupted transfer left beside it goes too: the next
    // download would otherwise resume the bad bytes.
    for (const std::wstring& path : {package, CHttpClient::PartialFileName(package)})
        CPackageDownload::RemoveFile(path);
}

void CMainWnd::OnGameUnzipFailed(std::unique_ptr<GameInfo> game, std::wstring message) {
    if (!ShowTaskFailed(kKind, game.get(), game ? game->game_id : std::wstring(), L"解压失败")) return;
    ShowBox(game->name, message.empty() ? L"解压失败，请检查磁盘空间！" : message, 1, L"确定", L"取消");
}

void CMainWnd::OnGameInstalled(std::unique_ptr<GameInfo> game) {
    if (!game) return;
    if (CContainerUI* row = FindGameRow(game->game_id)) {
        rows::ShowFinished(row, rows::kGameRowChildren, rows::SizeText(game->size), L"已安装");
        if (CControlUI* arrow = StartMenuArrow(row)) arrow->SetVisible(true);
    }
    ApplyGameFixups(std::move(game));
}

// What the install replaced is back and the record says what it said
// before: a game that was not installed before is not now, and the desktop
// entry its install made goes again.
void CMainWnd::OnGameInstallUndone(std::unique_ptr<GameInfo> game) {
    if (!game || install::IsItemInstalled(install::RecordKind::Game, game->game_id)) return;
    install::DeleteGameShortcuts(*game);
    CContainerUI* row = FindGameRow(game->game_id);
    if (!row) return;
    rows::ShowCancelled(row, rows::kGameRowChildren, rows::SizeText(game->size));
    if (CControlUI* status = rows::ChildAt(row, rows::kGameRowChildren.status)) {
        status->SetText(L"已撤销");
        status->SetVisible(true);
    }
    if (CControlUI* arrow = StartMenuArrow(row)) arrow->SetVisible(false);
}

void CMainWnd::ApplyGameFixups(std::unique_ptr<GameInfo> game) {
    if (!game) return;
    const GameInfo installed = *game;
    game.reset();
    const std::wstring balloon = install::ApplyGameFixupFiles(installed);
    if (!balloon.empty()) tray.ShowBalloon(balloon, installed.name, kBalloonMs);
    if (installed.charge_type == L"1") {
        auto deduction = std::make_unique<DownloadDeduction>();
        deduction->type = L"2";
        deduction->parallelism_id = installed.game_id;
        deduction->game = installed;
        DeductDownload(std::move(deduction));
    }
}
