// The game rows while their worker runs: progress, the waits, the failures
// with their boxes, the installed state and what follows it. Every post
// names its game by id, and the row is looked up afresh: the list may have
// been rebuilt (or show another page) since the worker started, in which
// case the row is left alone but the boxes and the install's fix-ups still
// happen.
#include <unistd.h>

#include "api/ThreadFuncOrder.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "install/GameFixups.h"
#include "install/InstallRecords.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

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

CContainerUI* CMainWnd::FindGameRow(const std::wstring& gameId) {
    return dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"game_list"), gameId));
}

void CMainWnd::ShowGamePhase(intptr_t recordArg, intptr_t speedKb, const wchar_t* percentFormat) {
    std::unique_ptr<DownloadProgress> record(reinterpret_cast<DownloadProgress*>(recordArg));
    if (!record || !rows::TakesProgress(m_gameTasks, *record)) return;
    CContainerUI* row = FindGameRow(record->key);
    if (!row) return;
    rows::ShowPhase(row, rows::kGameRowChildren, *record, static_cast<uint32_t>(speedKb), percentFormat);
    if (CControlUI* arrow = StartMenuArrow(row)) arrow->SetVisible(false);
}

void CMainWnd::OnGameDownloadProgress(intptr_t record, intptr_t speedKb) {
    ShowGamePhase(record, speedKb, L"已下载%.1f%%");
}

void CMainWnd::OnGameVerifyProgress(intptr_t record, intptr_t speedKb) {
    ShowGamePhase(record, speedKb, L"校验中%.1f%%");
}

void CMainWnd::OnGameUnzipProgress(intptr_t record, intptr_t speedKb) {
    ShowGamePhase(record, speedKb, L"解压中%.1f%%");
}

// A transfer that ended just as the user cancelled it stops before its
// check: the row stays reset.
void CMainWnd::OnGameWaitVerify(intptr_t gameId, intptr_t) {
    const std::wstring id = TakeText(gameId);
    if (!rows::IsTaskCancelled(m_gameTasks, id))
        rows::ShowWaiting(FindGameRow(id), rows::kGameRowChildren, L"等待校验", L"等待校验");
}

void CMainWnd::OnGameWaitUnzip(intptr_t info, intptr_t) {
    std::unique_ptr<GameInfo> game(reinterpret_cast<GameInfo*>(info));
    if (game && !rows::IsTaskCancelled(m_gameTasks, game->game_id))
        rows::ShowWaiting(FindGameRow(game->game_id), rows::kGameRowChildren, L"等待解压", L"等待解压");
}

void CMainWnd::ShowGameFailure(intptr_t info, intptr_t text, const wchar_t* statusText) {
    std::unique_ptr<GameInfo> game(reinterpret_cast<GameInfo*>(info));
    const std::wstring message = TakeText(text);
    if (!game) return;
    rows::ShowFailed(FindGameRow(game->game_id), rows::kGameRowChildren, statusText);
    ShowDownloadFailureBox(game->name, message);
}

void CMainWnd::OnGameDownloadFailed(intptr_t info, intptr_t text) { ShowGameFailure(info, text, L"下载失败"); }

void CMainWnd::OnGameDownloadRefused(intptr_t info, intptr_t text) { ShowGameFailure(info, text, L"下载失败"); }

void CMainWnd::OnGameVerifyFailed(intptr_t info, intptr_t text) {
    std::unique_ptr<GameInfo> game(reinterpret_cast<GameInfo*>(info));
    TakeText(text);
    if (!game) return;
    const GameInfo failed = *game;
    game.reset();
    rows::ShowFailed(FindGameRow(failed.game_id), rows::kGameRowChildren, L"校验失败");
    if (ShowBox(failed.name, L"校验失败，是否删除错误的安装包？", 2, L"删除", L"暂不删除") != 1) return;
    const std::wstring package = GamePackagePath(failed);
    if (package.empty()) return;
    // The part an interrupted transfer left beside it goes too: the next
    // download would otherwise resume the bad bytes.
    for (const std::wstring& path : {package, CHttpClient::PartialFileName(package)})
        ::unlink(platform::FileName(path).c_str());
}

void CMainWnd::OnGameUnzipFailed(intptr_t info, intptr_t text) {
    std::unique_ptr<GameInfo> game(reinterpret_cast<GameInfo*>(info));
    const std::wstring message = TakeText(text);
    if (!game) return;
    rows::ShowFailed(FindGameRow(game->game_id), rows::kGameRowChildren, L"解压失败");
    ShowBox(game->name, message.empty() ? L"解压失败，请检查磁盘空间！" : message, 1, L"确定", L"取消");
}

void CMainWnd::OnGameInstalled(intptr_t info, intptr_t) {
    std::unique_ptr<GameInfo> game(reinterpret_cast<GameInfo*>(info));
    if (!game) return;
    if (CContainerUI* row = FindGameRow(game->game_id)) {
        rows::ShowFinished(row, rows::kGameRowChildren, rows::SizeText(game->size), L"已安装");
        if (CControlUI* arrow = StartMenuArrow(row)) arrow->SetVisible(true);
    }
    ApplyGameFixups(std::move(game));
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
        threads.StartThread(&ThreadDeductDownloads<CMainWnd>, std::move(deduction));
    }
}
