#pragma once
// The accelerator workers, thread functions over the window class Wnd whose
// accelerator rows hear of them (the main window; tests use their own).
//
// ThreadDownloadAccelerator<Wnd> owns its AcceleratorInfo and posts (every
// heap argument belongs to the handler):
//   Wnd::OnAcceleratorWaitVerify, OnAcceleratorWaitInstall (std::wstring* software_id, 0)
//   Wnd::OnAcceleratorInstalled, OnAcceleratorDownloaded (AcceleratorInfo*, 0)
//   Wnd::OnAcceleratorDownloadFailed, OnAcceleratorDownloadRefused,
//   OnAcceleratorVerifyFailed (AcceleratorInfo*, std::wstring* message)
// and the progress of install/TaskProgress.h (kind 3).
//
// ThreadWaitInstallerA<Wnd> and ThreadWaitUninstaller<Wnd> own an
// InstallerWait, wait until its program ends and hand the record on:
//   Wnd::OnAcceleratorInstallerExited, OnAcceleratorUninstallerExited (InstallerWait*, 0)
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "core/WindowMultiThreadManager.h"
#include "install/AcceleratorDownloadTask.h"
#include "install/InstallerWait.h"
#include "install/ProgramStart.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
void PostAcceleratorStage(CAcceleratorDownloadTask::Stage stage, const AcceleratorInfo& info,
                          const std::wstring& message) {
    using Stage = CAcceleratorDownloadTask::Stage;
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window) return;
    auto& queue = static_cast<CMsgDispatch<Wnd>&>(*window);
    auto copy = std::make_unique<AcceleratorInfo>(info);
    auto text = std::make_unique<std::wstring>(message);
    auto id = std::make_unique<std::wstring>(info.software_id);
    switch (stage) {
    case Stage::WaitVerify: queue.PostMsg(&Wnd::OnAcceleratorWaitVerify, std::move(id), 0); break;
    case Stage::WaitInstall: queue.PostMsg(&Wnd::OnAcceleratorWaitInstall, std::move(id), 0); break;
    case Stage::Installed: queue.PostMsg(&Wnd::OnAcceleratorInstalled, std::move(copy), 0); break;
    case Stage::Downloaded: queue.PostMsg(&Wnd::OnAcceleratorDownloaded, std::move(copy), 0); break;
    case Stage::DownloadFailed:
        queue.PostMsg(&Wnd::OnAcceleratorDownloadFailed, std::move(copy), std::move(text));
        break;
    case Stage::DownloadRefused:
        queue.PostMsg(&Wnd::OnAcceleratorDownloadRefused, std::move(copy), std::move(text));
        break;
    case Stage::VerifyFailed: queue.PostMsg(&Wnd::OnAcceleratorVerifyFailed, std::move(copy), std::move(text)); break;
    }
}

// Waits for the record's program (at once when it did not start) and for
// what it wrote to reach the registry files, then posts the record to
// handler; a window that is going away gets nothing.
template <class Wnd>
void WaitAndPost(intptr_t param, typename CMsgDispatch<Wnd>::Handler handler) {
    std::unique_ptr<InstallerWait> wait(reinterpret_cast<InstallerWait*>(param));
    if (!wait) return;
    if (wait->process.IsStarted()) {
        if (wait->process.Wait() == platform::Process::WaitResult::Stopped) return;
        WaitForPrefixRegistry();
    }
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window || platform::StopRequestedOnThisThread()) return;
    static_cast<CMsgDispatch<Wnd>&>(*window).PostMsg(handler, std::move(wait), 0);
}

} // namespace install

template <class Wnd>
void ThreadDownloadAccelerator(intptr_t param) {
    std::unique_ptr<AcceleratorInfo> info(reinterpret_cast<AcceleratorInfo*>(param));
    if (!info) return;
    CAcceleratorDownloadTask task(std::move(*info), CWindowMultiThreadManager::CurrentThreadId(),
                                  &install::PostAcceleratorStage<Wnd>,
                                  {&install::DownloadProgressCallback<Wnd>, &install::VerifyProgressCallback<Wnd>});
    task.Run();
}

template <class Wnd>
void ThreadWaitInstallerA(intptr_t param) {
    install::WaitAndPost<Wnd>(param, &Wnd::OnAcceleratorInstallerExited);
}

template <class Wnd>
void ThreadWaitUninstaller(intptr_t param) {
    install::WaitAndPost<Wnd>(param, &Wnd::OnAcceleratorUninstallerExited);
}
