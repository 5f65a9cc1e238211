#pragma once
// The game download worker and the two launcher workers, thread functions
// over the window class Wnd whose game rows hear of them (the main window;
// tests use their own). Each owns its GameInfo:
//
//     uint32_t id = m_threads.StartThread(GameWorkerFor<CMainWnd>(gameId),
//                                         std::make_unique<GameInfo>(info));
//
// They post to the registered window of class Wnd (every heap argument
// belongs to the handler):
//   Wnd::OnGameWaitVerify(std::wstring* game_id, 0)
//   Wnd::OnGameWaitUnzip(GameInfo*, 0)
//   Wnd::OnGameInstalled(GameInfo*, 0)                    (games)
//   Wnd::OnGameDownloadFailed, OnGameDownloadRefused, OnGameVerifyFailed,
//   OnGameUnzipFailed (GameInfo*, std::wstring* message)
//   Wnd::OnNexonLauncherInstalled, OnReflectionLauncherInstalled (GameInfo*, 0)
//                                                          (launchers, after the setup)
// and the progress of install/TaskProgress.h (kind 1). A cancelled task
// posts nothing more.
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "core/WindowMultiThreadManager.h"
#include "install/GameDownloadTask.h"
#include "install/StartChecks.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
void PostGameStage(CGameDownloadTask::Stage stage, const GameInfo& info, const std::wstring& message) {
    using Stage = CGameDownloadTask::Stage;
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window) return;
    auto& queue = static_cast<CMsgDispatch<Wnd>&>(*window);
    auto copy = std::make_unique<GameInfo>(info);
    auto text = std::make_unique<std::wstring>(message);
    switch (stage) {
    case Stage::WaitVerify: queue.PostMsg(&Wnd::OnGameWaitVerify, std::make_unique<std::wstring>(info.game_id), 0); break;
    case Stage::WaitUnzip: queue.PostMsg(&Wnd::OnGameWaitUnzip, std::move(copy), 0); break;
    case Stage::Installed: queue.PostMsg(&Wnd::OnGameInstalled, std::move(copy), 0); break;
    case Stage::DownloadFailed: queue.PostMsg(&Wnd::OnGameDownloadFailed, std::move(copy), std::move(text)); break;
    case Stage::DownloadRefused: queue.PostMsg(&Wnd::OnGameDownloadRefused, std::move(copy), std::move(text)); break;
    case Stage::VerifyFailed: queue.PostMsg(&Wnd::OnGameVerifyFailed, std::move(copy), std::move(text)); break;
    case Stage::UnzipFailed: queue.PostMsg(&Wnd::OnGameUnzipFailed, std::move(copy), std::move(text)); break;
    case Stage::LauncherSetupEnded:
        queue.PostMsg(jsonread::AtoiText(info.game_id) == kNexonLauncherGame ? &Wnd::OnNexonLauncherInstalled
                                                           : &Wnd::OnReflectionLauncherInstalled,
                      std::move(copy), 0);
        break;
    }
}

template <class Wnd, CGameDownloadTask::Kind K>
void RunGameTask(intptr_t param) {
    std::unique_ptr<GameInfo> info(reinterpret_cast<GameInfo*>(param));
    if (!info) return;
    CGameDownloadTask task(K, std::move(*info), CWindowMultiThreadManager::CurrentThreadId(), &PostGameStage<Wnd>,
                           {&DownloadProgressCallback<Wnd>, &VerifyProgressCallback<Wnd>,
                            &UnzipProgressCallback<Wnd>});
    task.Run();
}

} // namespace install

template <class Wnd>
void ThreadDownloadGame(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::Game>(param);
}
template <class Wnd>
void ThreadDownloadNexonLauncher(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::NexonLauncher>(param);
}
template <class Wnd>
void ThreadDownloadReflectionLauncher(intptr_t param) {
    install::RunGameTask<Wnd, CGameDownloadTask::Kind::ReflectionLauncher>(param);
}

// The worker a game's download starts: the launcher workers for the
// launcher entries 13 and 16, the game worker for every other id.
template <class Wnd>
CWindowMultiThreadManager::ThreadFunc GameWorkerFor(int gameId) {
    if (gameId == install::kNexonLauncherGame) return &ThreadDownloadNexonLauncher<Wnd>;
    if (gameId == install::kReflectionLauncherGame) return &ThreadDownloadReflectionLauncher<Wnd>;
    return &ThreadDownloadGame<Wnd>;
}
