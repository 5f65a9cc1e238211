#pragma once
// The game tool's worker, a thread function over the window class Wnd (the
// main window; tests use their own). It owns a CategoryInfo (the page's
// category with tool_url and tool_md5). A copy in the program folder with
// that digest is posted as downloaded at once; any other copy is deleted and
// the tool fetched. It posts one of
//   Wnd::OnGameToolDownloaded(std::unique_ptr<CategoryInfo>)
//   Wnd::OnGameToolDownloadFailed(std::unique_ptr<CategoryInfo>, std::wstring message)
// besides Wnd::OnGameToolDownloadProgress (install/TaskProgress.h, kind 5).
#include <memory>

#include "core/WindowMultiThreadManager.h"
#include "core/WorkerTarget.h"
#include "install/DownloadPosts.h"
#include "install/GameTool.h"

namespace install {

template <class Wnd>
struct GameToolRows {
    using Item = CategoryInfo;
    static const std::wstring& Id(const CategoryInfo& category) { return category.category_id; }
    static constexpr auto downloaded = &Wnd::OnGameToolDownloaded;
    static constexpr auto downloadFailed = &Wnd::OnGameToolDownloadFailed;
    static constexpr auto verifyFailed = &Wnd::OnGameToolDownloadFailed;
};

} // namespace install

template <class Wnd>
void ThreadDownloadGameTool(intptr_t param) {
    std::unique_ptr<CategoryInfo> category = TakeOwned<CategoryInfo>(param);
    if (!category) return;
    const std::wstring path = install::GameToolPath(*category);
    if (install::IsGameToolVerified(path, category->tool_md5)) {
        PostCall<Wnd>(&Wnd::OnGameToolDownloaded, std::move(category));
        return;
    }
    install::RemoveGameTool(path);
    CGameToolDownloadTask task(std::move(*category), CWindowMultiThreadManager::CurrentThreadId(),
                               &install::PostStage<Wnd, install::GameToolRows<Wnd>>,
                               &install::DownloadProgressCallback<Wnd>);
    task.Run();
}
