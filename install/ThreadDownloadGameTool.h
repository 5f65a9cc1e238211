#pragma once
// The game tool's download worker, a thread function over the window class
// Wnd (the main window; tests use their own). It owns a CategoryInfo (the
// page's category with tool_url and tool_md5) and posts one of
//   Wnd::OnGameToolDownloaded(CategoryInfo*, 0)
//   Wnd::OnGameToolDownloadFailed(CategoryInfo*, std::wstring* message)
// besides Wnd::OnGameToolDownloadProgress (install/TaskProgress.h, kind 5).
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "core/WindowMultiThreadManager.h"
#include "install/GameTool.h"
#include "install/TaskProgress.h"

namespace install {

template <class Wnd>
void PostGameToolStage(CGameToolDownloadTask::Stage stage, const CategoryInfo& category, const std::wstring& message) {
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window) return;
    auto& queue = static_cast<CMsgDispatch<Wnd>&>(*window);
    auto copy = std::make_unique<CategoryInfo>(category);
    if (stage == CGameToolDownloadTask::Stage::Downloaded)
        queue.PostMsg(&Wnd::OnGameToolDownloaded, std::move(copy), 0);
    else
        queue.PostMsg(&Wnd::OnGameToolDownloadFailed, std::move(copy), std::make_unique<std::wstring>(message));
}

} // namespace install

template <class Wnd>
void ThreadDownloadGameTool(intptr_t param) {
    std::unique_ptr<CategoryInfo> category(reinterpret_cast<CategoryInfo*>(param));
    if (!category) return;
    CGameToolDownloadTask task(std::move(*category), CWindowMultiThreadManager::CurrentThreadId(),
                               &install::PostGameToolStage<Wnd>, &install::DownloadProgressCallback<Wnd>);
    task.Run();
}
