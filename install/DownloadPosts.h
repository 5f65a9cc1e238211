#pragma once
// What a download task tells its rows: each stage (install/DownloadSteps.h)
// goes to the handler that a kind's rows name for it, on the registered
// window of class Wnd (the main window; tests use their own).
//
// A kind's rows are a struct with its record type (Item), the item's id,
// and one member pointer per stage it hears (waitVerify, waitUnzip,
// waitInstall, installed, installUndone, downloaded, downloadFailed, downloadRefused,
// verifyFailed, unzipFailed, launcherSetupEnded); a stage without one is not
// posted. A stage handler takes what it needs, checked when it compiles:
// the item's id (std::wstring), a copy of the record (std::unique_ptr<Item>),
// or the copy and the stage's message.
#include <memory>
#include <string>
#include <type_traits>

#include "core/WorkerTarget.h"
#include "install/DownloadSteps.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd, class Item, class W, class... P>
void PostStageCall(void (W::*handler)(P...), const Item& item, const std::wstring& id,
                   const std::wstring& message) {
    if constexpr (sizeof...(P) == 1 && (std::is_same_v<std::decay_t<P>, std::wstring> && ...))
        PostCall<Wnd>(handler, id);
    else if constexpr (sizeof...(P) == 1)
        PostCall<Wnd>(handler, std::make_unique<Item>(item));
    else
        PostCall<Wnd>(handler, std::make_unique<Item>(item), message);
}

template <class Wnd, class Rows>
void PostStage(DownloadStage stage, const typename Rows::Item& item, const std::wstring& message) {
#define QUELORA_STAGE(stageName, member)                                                     \
    case DownloadStage::stageName:                                                           \
        if constexpr (requires { Rows::member; })                                            \
            PostStageCall<Wnd>(Rows::member, item, Rows::Id(item), message);                 \
        break;
    switch (stage) {
        QUELORA_STAGE(WaitVerify, waitVerify)
        QUELORA_STAGE(WaitUnzip, waitUnzip)
        QUELORA_STAGE(WaitInstall, waitInstall)
        QUELORA_STAGE(Installed, installed)
        QUELORA_STAGE(InstallUndone, installUndone)
        QUELORA_STAGE(Downloaded, downloaded)
        QUELORA_STAGE(DownloadFailed, downloadFailed)
        QUELORA_STAGE(DownloadRefused, downloadRefused)
        QUELORA_STAGE(VerifyFailed, verifyFailed)
        QUELORA_STAGE(UnzipFailed, unzipFailed)
        QUELORA_STAGE(LauncherSetupEnded, launcherSetupEnded)
    }
#undef QUELORA_STAGE
}

// The progress callbacks of a task whose rows are in Wnd.
template <class Wnd>
CDownloadSteps::ProgressFuncs ProgressTo() {
    return {&DownloadProgressCallback<Wnd>, &VerifyProgressCallback<Wnd>, &UnzipProgressCallback<Wnd>};
}

} // namespace install
