#pragma once
// The posts of the local add-on queues and installs to the window class Wnd
// that shows the local add-on page (the main window; tests use their own),
// for install::CLocalPluginQueues:
//
//   Wnd::OnLocalPluginLatest(std::unique_ptr<PluginEntry> catalogue entry, std::wstring key)
//   Wnd::OnLocalPluginWaitVerify, OnLocalPluginWaitUnzip,
//       OnLocalPluginInstalled, OnLocalPluginInstallUndone (std::unique_ptr<PluginEntry>)
//   Wnd::OnLocalPluginDownloadFailed, OnLocalPluginDownloadRefused,
//       OnLocalPluginVerifyFailed, OnLocalPluginUnzipFailed
//       (std::unique_ptr<PluginEntry>, std::wstring message)
//   and the progress of install/TaskProgress.h (Wnd::OnLocalPluginDownloadProgress,
//       OnLocalPluginVerifyProgress, OnLocalPluginUnzipProgress), whose
//       record's `key` is the row's item key
//   Wnd::AnswerWorker (install/WorkerQuestion.h): the offer to undo an update.
//
// A posted entry's row is the one whose user data is install::ItemKeyOf of
// it. The package of an installed add-on is already gone when
// OnLocalPluginInstalled runs; that of a wrong digest too.
#include <memory>

#include "core/WorkerTarget.h"
#include "install/DownloadPosts.h"
#include "install/LocalPluginInstall.h"
#include "install/LocalPluginScan.h"
#include "install/WorkerQuestion.h"

namespace install {

template <class Wnd>
struct LocalPluginRows {
    using Item = PluginEntry;
    static std::wstring Id(const PluginEntry& entry) { return ItemKeyOf(entry); }
    static constexpr auto waitVerify = &Wnd::OnLocalPluginWaitVerify;
    static constexpr auto waitUnzip = &Wnd::OnLocalPluginWaitUnzip;
    static constexpr auto installed = &Wnd::OnLocalPluginInstalled;
    static constexpr auto installUndone = &Wnd::OnLocalPluginInstallUndone;
    static constexpr auto downloadFailed = &Wnd::OnLocalPluginDownloadFailed;
    static constexpr auto downloadRefused = &Wnd::OnLocalPluginDownloadRefused;
    static constexpr auto verifyFailed = &Wnd::OnLocalPluginVerifyFailed;
    static constexpr auto unzipFailed = &Wnd::OnLocalPluginUnzipFailed;
};

template <class Wnd>
void PostLocalPluginLatest(const PluginEntry& latest, const std::wstring& key) {
    PostCall<Wnd>(&Wnd::OnLocalPluginLatest, std::make_unique<PluginEntry>(latest), key);
}

template <class Wnd>
LocalPluginPosts LocalPluginPostsTo() {
    return {&PostLocalPluginLatest<Wnd>, &PostStage<Wnd, LocalPluginRows<Wnd>>, ProgressTo<Wnd>(),
            &AskThroughWindow<Wnd>};
}

} // namespace install
