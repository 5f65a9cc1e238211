#pragma once
// The plugin download worker, a thread function over the window class Wnd
// whose plugin rows hear of it (the main window; tests use their own).
//
//     uint32_t id = m_threads.StartThread(&ThreadDownloadPlugin<CMainWnd>,
//                                         std::make_unique<PluginInfo>(info));
//
// The returned id is the task's thread id, the tag of the row's cancel
// button (CData::SetDownloadFlag(id, false) cancels it). The worker owns its
// PluginInfo. It posts to the registered window of class Wnd:
//   Wnd::OnPluginWaitVerify(std::wstring* plugins_id, 0)
//   Wnd::OnPluginWaitUnzip(PluginInfo*, 0)
//   Wnd::OnPluginInstalled(PluginInfo*, 0)
//   Wnd::OnPluginDownloadFailed, OnPluginDownloadRefused, OnPluginVerifyFailed,
//   OnPluginUnzipFailed (PluginInfo*, std::wstring* message)
// and the progress of install/TaskProgress.h (Wnd::OnPluginDownloadProgress,
// OnPluginVerifyProgress, OnPluginUnzipProgress). Every heap argument
// belongs to the handler. A cancelled task posts nothing more.
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "core/WindowMultiThreadManager.h"
#include "install/PluginDownloadTask.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
void PostPluginStage(CPluginDownloadTask::Stage stage, const PluginInfo& info, const std::wstring& message) {
    using Stage = CPluginDownloadTask::Stage;
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window) return;
    auto& queue = static_cast<CMsgDispatch<Wnd>&>(*window);
    auto copy = std::make_unique<PluginInfo>(info);
    auto text = std::make_unique<std::wstring>(message);
    switch (stage) {
    case Stage::WaitVerify:
        queue.PostMsg(&Wnd::OnPluginWaitVerify, std::make_unique<std::wstring>(info.plugins_id), 0);
        break;
    case Stage::WaitUnzip: queue.PostMsg(&Wnd::OnPluginWaitUnzip, std::move(copy), 0); break;
    case Stage::Installed: queue.PostMsg(&Wnd::OnPluginInstalled, std::move(copy), 0); break;
    case Stage::DownloadFailed: queue.PostMsg(&Wnd::OnPluginDownloadFailed, std::move(copy), std::move(text)); break;
    case Stage::DownloadRefused: queue.PostMsg(&Wnd::OnPluginDownloadRefused, std::move(copy), std::move(text)); break;
    case Stage::VerifyFailed: queue.PostMsg(&Wnd::OnPluginVerifyFailed, std::move(copy), std::move(text)); break;
    case Stage::UnzipFailed: queue.PostMsg(&Wnd::OnPluginUnzipFailed, std::move(copy), std::move(text)); break;
    }
}

} // namespace install

template <class Wnd>
void ThreadDownloadPlugin(intptr_t param) {
    std::unique_ptr<PluginInfo> info(reinterpret_cast<PluginInfo*>(param));
    if (!info) return;
    CPluginDownloadTask task(std::move(*info), CWindowMultiThreadManager::CurrentThreadId(),
                             &install::PostPluginStage<Wnd>,
                             {&install::DownloadProgressCallback<Wnd>, &install::VerifyProgressCallback<Wnd>,
                              &install::UnzipProgressCallback<Wnd>});
    task.Run();
}
