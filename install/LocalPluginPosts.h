#pragma once
// The posts of the local add-on queues and installs to the window class Wnd
// that shows the local add-on page (the main window; tests use their own),
// for install::CLocalPluginQueues:
//
//   Wnd::OnLocalPluginLatest(PluginEntry* catalogue entry, std::wstring* key)
//   Wnd::OnLocalPluginWaitVerify, OnLocalPluginWaitUnzip,
//       OnLocalPluginInstalled (PluginEntry*, 0)
//   Wnd::OnLocalPluginDownloadFailed, OnLocalPluginDownloadRefused,
//       OnLocalPluginVerifyFailed, OnLocalPluginUnzipFailed
//       (PluginEntry*, std::wstring* message)
//   and the progress of install/TaskProgress.h (Wnd::OnLocalPluginDownloadProgress,
//       OnLocalPluginVerifyProgress, OnLocalPluginUnzipProgress), whose
//       record's `key` is the row's item key.
//
// A posted entry's row is the one whose user data is install::ItemKeyOf of
// it. Every heap argument belongs to the handler. The package of an
// installed add-on is already gone when OnLocalPluginInstalled runs; that of
// a wrong digest too.
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "install/LocalPluginInstall.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
void PostLocalPluginStage(CPluginDownloadTask::Stage stage, const PluginEntry& entry, const std::wstring& message) {
    using Stage = CPluginDownloadTask::Stage;
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window || platform::StopRequestedOnThisThread()) return;
    auto& queue = static_cast<CMsgDispatch<Wnd>&>(*window);
    auto copy = std::make_unique<PluginEntry>(entry);
    auto text = std::make_unique<std::wstring>(message);
    switch (stage) {
    case Stage::WaitVerify: queue.PostMsg(&Wnd::OnLocalPluginWaitVerify, std::move(copy), 0); break;
    case Stage::WaitUnzip: queue.PostMsg(&Wnd::OnLocalPluginWaitUnzip, std::move(copy), 0); break;
    case Stage::Installed: queue.PostMsg(&Wnd::OnLocalPluginInstalled, std::move(copy), 0); break;
    case Stage::DownloadFailed:
        queue.PostMsg(&Wnd::OnLocalPluginDownloadFailed, std::move(copy), std::move(text));
        break;
    case Stage::DownloadRefused:
        queue.PostMsg(&Wnd::OnLocalPluginDownloadRefused, std::move(copy), std::move(text));
        break;
    case Stage::VerifyFailed: queue.PostMsg(&Wnd::OnLocalPluginVerifyFailed, std::move(copy), std::move(text)); break;
    case Stage::UnzipFailed: queue.PostMsg(&Wnd::OnLocalPluginUnzipFailed, std::move(copy), std::move(text)); break;
    }
}

template <class Wnd>
void PostLocalPluginLatest(const PluginEntry& latest, const std::wstring& key) {
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window || platform::StopRequestedOnThisThread()) return;
    static_cast<CMsgDispatch<Wnd>&>(*window).PostMsg(&Wnd::OnLocalPluginLatest, std::make_unique<PluginEntry>(latest),
                                                     std::make_unique<std::wstring>(key));
}

template <class Wnd>
LocalPluginPosts LocalPluginPostsTo() {
    return {&PostLocalPluginLatest<Wnd>,
            &PostLocalPluginStage<Wnd>,
            {&DownloadProgressCallback<Wnd>, &VerifyProgressCallback<Wnd>, &UnzipProgressCallback<Wnd>}};
}

} // namespace install
