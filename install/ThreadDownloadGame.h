#pragma once
// The game download worker and the two launcher workers, thread functions
// over the window class Wnd whose game rows hear of them (the main window;
// tests use their own). Each owns its GameInfo:
//
//     uint32_t id = m_threads.StartThread(GameWorkerFor<CMainWnd>(gameId),
//                                         std::make_unique<GameInfo>(info));
//
// They post to the registered window of class Wnd:
//   Wnd::OnGameWaitVerify(std::wstring game_id)
//   Wnd::OnGameWaitUnzip, OnGameInstalled, OnGameInstallUndone
//   (std::unique_ptr<GameInfo>)                          (games)
//   Wnd::OnGameDownloadFailed, OnGameDownloadRefused, OnGameVerifyFailed,
//   OnGameUnzipFailed (std::unique_ptr<GameInfo>, std::wstring message)
//   Wnd::OnNexonLauncherInstalled, OnReflectionLauncherInstalled
//   (std::unique_ptr<GameInfo>)                          (launchers, after the setup)
// and the progress of install/TaskProgress.h (kind 1), and asks its questions
// through Wnd::AnswerWorker (install/WorkerQuestion.h). A cancelled task
// posts nothing more.
#include <memory>

#include "core/WindowMultiThreadManager.h"
#include "core/WorkerTarget.h"
#include "install/DownloadPosts.h"
#include "install/GameDownloadTask.h"
#include "install/StartChecks.h"
#include "install/TaskProgress.h"
#include "install/WorkerQuestion.h"

namespace install {

template <class Wnd>
struct GameRows {
    using Item = GameInfo;
    static const std::wstring& Id(const GameInfo& info) { return info.game_id; }
    static constexpr auto waitVerify = &Wnd::OnGameWaitVerify;
    static constexpr auto waitUnzip = &Wnd::OnGameWaitUnzip;
    static constexpr auto installed = &Wnd::OnGameInstalled;
    static constexpr auto installUndone = &Wnd::OnGameInstallUndone;
    static constexpr auto downloadFailed = &Wnd::OnGameDownloadFailed;
    static constexpr auto downloadRefused = &Wnd::OnGameDownloadRefused;
    static constexpr auto verifyFailed = &Wnd::OnGameVerifyFailed;
    static constexpr auto unzipFailed = &Wnd::OnGameUnzipFailed;
};
template <class Wnd>
struct NexonLauncherRows : GameRows<Wnd> {
    static constexpr auto launcherSetupEnded = &Wnd::OnNexonLauncherInstalled;
};
template <class Wnd>
struct ReflectionLauncherRows : GameRows<Wnd> {
    static constexpr auto launcherSetupEnded = &Wnd::OnReflectionLauncherInstalled;
};

template <class Wnd, CGameDownloadTask::Kind K, class Rows>
void RunGameTask(intptr_t param) {
    std::unique_ptr<GameInfo> info = TakeOwned<GameInfo>(param);
    if (!info) return;
    CGameDownloadTask task(K, std::move(*info), CWindowMultiThreadManager::CurrentThreadId(), &PostStage<Wnd, Rows>,
                           ProgressTo<Wnd>());
    task.AskThrough(&AskThroughWindow<Wnd>);
    task.Run();
}

} // namespace install

template <class Wnd>
void ThreadDownloadGame(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::Game, install::GameRows<Wnd>>(param);
}
template <class Wnd>
void ThreadDownloadNexonLauncher(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::NexonLauncher, install::NexonLauncherRows<Wnd>>(param);
}
template <class Wnd>
void ThreadDownloadReflectionLauncher(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::ReflectionLauncher, install::ReflectionLauncherRows<Wnd>>(
        param);
}

// The worker a game's download starts: the launcher workers for the
// launcher entries 13 and 16, the game worker for every other id.
template <class Wnd>
CWindowMultiThreadManager::ThreadFunc GameWorkerFor(int gameId) {
    if (gameId == install::kNexonLauncherGame) return &ThreadDownloadNexonLauncher<Wnd>;
    if (gameId == install::kReflectionLauncherGame) return &ThreadDownloadReflectionLauncher<Wnd>;
    return &ThreadDownloadGame<Wnd>;
}
