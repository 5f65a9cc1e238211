#pragma once
// The accelerator workers, thread functions over the window class Wnd whose
// accelerator rows hear of them (the main window; tests use their own).
//
// ThreadDownloadAccelerator<Wnd> owns its AcceleratorInfo and posts:
//   Wnd::OnAcceleratorWaitVerify, OnAcceleratorWaitInstall (std::wstring software_id)
//   Wnd::OnAcceleratorInstalled, OnAcceleratorDownloaded (std::unique_ptr<AcceleratorInfo>)
//   Wnd::OnAcceleratorDownloadFailed, OnAcceleratorDownloadRefused,
//   OnAcceleratorVerifyFailed (std::unique_ptr<AcceleratorInfo>, std::wstring message)
// and the progress of install/TaskProgress.h (kind 3).
//
// ThreadWaitInstallerA<Wnd>, ThreadWaitUninstaller<Wnd> and
// ThreadWaitKeyUninstaller<Wnd> own an InstallerWait, wait until its program
// ends and hand the record on:
//   Wnd::OnAcceleratorInstallerExited, OnAcceleratorUninstallerExited,
//   OnAcceleratorKeyUninstallerExited (std::unique_ptr<InstallerWait>)
#include <memory>

#include "core/WindowMultiThreadManager.h"
#include "core/WorkerTarget.h"
#include "install/AcceleratorDownloadTask.h"
#include "install/DownloadPosts.h"
#include "install/InstallerWait.h"
#include "install/ProgramStart.h"

namespace install {

template <class Wnd>
struct AcceleratorRows {
    using Item = AcceleratorInfo;
    static const std::wstring& Id(const AcceleratorInfo& info) { return info.software_id; }
    static constexpr auto waitVerify = &Wnd::OnAcceleratorWaitVerify;
    static constexpr auto waitInstall = &Wnd::OnAcceleratorWaitInstall;
    static constexpr auto installed = &Wnd::OnAcceleratorInstalled;
    static constexpr auto downloaded = &Wnd::OnAcceleratorDownloaded;
    static constexpr auto downloadFailed = &Wnd::OnAcceleratorDownloadFailed;
    static constexpr auto downloadRefused = &Wnd::OnAcceleratorDownloadRefused;
    static constexpr auto verifyFailed = &Wnd::OnAcceleratorVerifyFailed;
};

// Waits for the record's program (at once when it did not start) and for
// what it wrote to reach the registry files, then posts the record to
// handler; a window that is going away gets nothing.
template <class Wnd, class W>
void WaitAndPost(intptr_t param, void (W::*handler)(std::unique_ptr<InstallerWait>)) {
    std::unique_ptr<InstallerWait> wait = TakeOwned<InstallerWait>(param);
    if (!wait) return;
    if (wait->process.IsStarted()) {
        if (wait->process.Wait() == platform::Process::WaitResult::Stopped) return;
        WaitForPrefixRegistry(wait->prefix);
    }
    PostCall<Wnd>(handler, std::move(wait));
}

} // namespace install

template <class Wnd>
void ThreadDownloadAccelerator(intptr_t param) {
    std::unique_ptr<AcceleratorInfo> info = TakeOwned<AcceleratorInfo>(param);
    if (!info) return;
    CAcceleratorDownloadTask task(std::move(*info), CWindowMultiThreadManager::CurrentThreadId(),
                                  &install::PostStage<Wnd, install::AcceleratorRows<Wnd>>,
                                  install::ProgressTo<Wnd>());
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

template <class Wnd>
void ThreadWaitKeyUninstaller(intptr_t param) {
    install::WaitAndPost<Wnd>(param, &Wnd::OnAcceleratorKeyUninstallerExited);
}
