#pragma once
// The uninstall workers, thread functions over the window class Wnd (the
// main window; tests use their own).
//
// ThreadFetchUninstallList<Wnd> owns a PluginUninstallQuery, fetches the
// plugin's deletion list and posts (the record belongs to the handler)
//   Wnd::ConfirmDeletePluginFiles(PluginUninstallFiles*, 0)   the listed paths
//   Wnd::ConfirmDeletePluginFolder(PluginUninstallDir*, 0)    no usable list
//   Wnd::OnUninstallListFailed(PluginUninstallDir*, std::wstring* message)
//                                       the list did not come: nothing is offered
// ThreadDeleteFolder<Wnd> owns an install::FolderDeleteTask, deletes the
// game's folder and, when something stayed (or the folder may not be
// deleted at all), posts
//   Wnd::OnFolderDeleteFailed(0, std::wstring* message)
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "install/Uninstall.h"

namespace install {
// What the user reads when the deletion list did not come.
inline constexpr const wchar_t* kDeletionListFailed = L"网络错误，获取数据失败！";
} // namespace install

template <class Wnd>
void ThreadFetchUninstallList(intptr_t param) {
    std::unique_ptr<PluginUninstallQuery> query(reinterpret_cast<PluginUninstallQuery*>(param));
    if (!query) return;
    const install::DeletionListAnswer answer = install::FetchDeletionList(query->del_file_url);
    threadfunc::Outcome outcome;
    if (answer.failed) {
        // A list that did not come says nothing about the plugin's files: the
        // whole folder is offered only when the service answered without one.
        auto dir = std::make_unique<PluginUninstallDir>();
        dir->plugins_id = query->plugins_id;
        dir->install_dir = query->install_dir;
        dir->name = query->name;
        dir->package_path = query->package_path;
        outcome = threadfunc::Success(std::move(dir), std::make_unique<std::wstring>(install::kDeletionListFailed));
        threadfunc::Post<Wnd>(std::move(outcome), &Wnd::OnUninstallListFailed, &Wnd::OnUninstallListFailed);
        return;
    }
    const auto paths = install::ReadDeletionList(answer.body, query->install_dir);
    if (paths) {
        auto files = std::make_unique<PluginUninstallFiles>();
        files->paths = *paths;
        files->plugins_id = query->plugins_id;
        files->name = query->name;
        files->install_dir = query->install_dir;
        files->package_path = query->package_path;
        outcome = threadfunc::Success(std::move(files));
    } else {
        auto dir = std::make_unique<PluginUninstallDir>();
        dir->plugins_id = query->plugins_id;
        dir->install_dir = query->install_dir;
        dir->name = query->name;
        dir->package_path = query->package_path;
        outcome.call = threadfunc::Outcome::Call::Failure;
        outcome.first = std::move(dir);
    }
    threadfunc::Post<Wnd>(std::move(outcome), &Wnd::ConfirmDeletePluginFiles, &Wnd::ConfirmDeletePluginFolder);
}

template <class Wnd>
void ThreadDeleteFolder(intptr_t param) {
    std::unique_ptr<install::FolderDeleteTask> task(reinterpret_cast<install::FolderDeleteTask*>(param));
    if (!task || install::DeleteInstallFolder(task->folder, task->keep_file) == install::FolderDelete::Done) return;
    threadfunc::Post<Wnd>(threadfunc::Failure(install::FolderDeleteFailedText(task->folder)),
                          &Wnd::OnFolderDeleteFailed, &Wnd::OnFolderDeleteFailed);
}
