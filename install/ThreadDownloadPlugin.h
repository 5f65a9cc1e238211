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
//   Wnd::OnPluginWaitVerify(std::wstring plugins_id)
//   Wnd::OnPluginWaitUnzip, OnPluginInstalled, OnPluginInstallUndone
//       (std::unique_ptr<PluginInfo>)
//   Wnd::OnPluginDownloadFailed, OnPluginDownloadRefused, OnPluginVerifyFailed,
//   OnPluginUnzipFailed (std::unique_ptr<PluginInfo>, std::wstring message)
// and the progress of install/TaskProgress.h (Wnd::OnPluginDownloadProgress,
// OnPluginVerifyProgress, OnPluginUnzipProgress), and asks its questions
// through Wnd::AnswerWorker (install/WorkerQuestion.h). A cancelled task
// posts nothing more.
#include <memory>

#include "core/WindowMultiThreadManager.h"
#include "core/WorkerTarget.h"
#include "install/DownloadPosts.h"
#include "install/PluginDownloadTask.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
struct PluginRows {
    using Item = PluginInfo;
    static const std::wstring& Id(const PluginInfo& info) { return info.plugins_id; }
    static constexpr auto waitVerify = &Wnd::OnPluginWaitVerify;
    static constexpr auto waitUnzip = &Wnd::OnPluginWaitUnzip;
    static constexpr auto installed = &Wnd::OnPluginInstalled;
    static constexpr auto installUndone = &Wnd::OnPluginInstallUndone;
    static constexpr auto downloadFailed = &Wnd::OnPluginDownloadFailed;
    static constexpr auto downloadRefused = &Wnd::OnPluginDownloadRefused;
    static constexpr auto verifyFailed = &Wnd::OnPluginVerifyFailed;
    static constexpr auto unzipFailed = &Wnd::OnPluginUnzipFailed;
};

} // namespace install

template <class Wnd>
void ThreadDownloadPlugin(intptr_t param) {
    std::unique_ptr<PluginInfo> info = TakeOwned<PluginInfo>(param);
    if (!info) return;
    CPluginDownloadTask task(std::move(*info), CWindowMultiThreadManager::CurrentThreadId(),
                             &install::PostStage<Wnd, install::PluginRows<Wnd>>, install::ProgressTo<Wnd>());
    task.AskThrough(&install::AskThroughWindow<Wnd>);
    task.Run();
}
