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
// ThreadDeletePluginFiles<Wnd> owns the PluginUninstallFiles the user agreed
// to, deletes the listed paths and posts
//   Wnd::OnPluginFilesDeleted(PluginInfo* plugin, std::wstring* failed)
// with the plugin's id and name, and the text to show when something stayed
// (null when all went). ThreadDeletePluginFolder<Wnd> does the same with a
// PluginUninstallDir and the whole install folder, and posts
//   Wnd::OnPluginFolderDeleted(PluginInfo* plugin, std::wstring* failed)
// ThreadDeleteFolder<Wnd> owns an install::FolderDeleteTask, deletes the
// game's folder and, when something stayed (or the folder may not be
// deleted at all), posts
//   Wnd::OnFolderDeleteFailed(0, std::wstring* message)
#include <memory>

#include "core/WorkerTarget.h"
#include "install/Uninstall.h"

namespace install {
// What the user reads when the deletion list did not come.
inline constexpr const wchar_t* kDeletionListFailed = L"网络错误，获取数据失败！";
} // namespace install

template <class Wnd>
void ThreadFetchUninstallList(intptr_t param) {
    std::unique_ptr<PluginUninstallQuery> query = TakeOwned<PluginUninstallQuery>(param);
    if (!query) return;
    auto dir = [&] {
        auto record = std::make_unique<PluginUninstallDir>();
        record->plugins_id = query->plugins_id;
        record->install_dir = query->install_dir;
        record->name = query->name;
        record->package_path = query->package_path;
        return record;
    };
    const install::DeletionListAnswer answer = install::FetchDeletionList(query->del_file_url);
    if (answer.failed) {
        // A list that did not come says nothing about the plugin's files: the
        // whole folder is offered only when the service answered without one.
        PostCall<Wnd>(&Wnd::OnUninstallListFailed, dir(), std::make_unique<std::wstring>(install::kDeletionListFailed));
        return;
    }
    const auto paths = install::ReadDeletionList(answer.body, query->install_dir);
    if (!paths) {
        PostCall<Wnd>(&Wnd::ConfirmDeletePluginFolder, dir(), 0);
        return;
    }
    auto files = std::make_unique<PluginUninstallFiles>();
    files->paths = *paths;
    files->plugins_id = query->plugins_id;
    files->name = query->name;
    files->install_dir = query->install_dir;
    files->package_path = query->package_path;
    PostCall<Wnd>(&Wnd::ConfirmDeletePluginFiles, std::move(files), 0);
}

namespace install {

// The plugin's id and name, all the handlers after the deletions need.
inline std::unique_ptr<PluginInfo> DeletedPlugin(const std::wstring& id, const std::wstring& name) {
    auto plugin = std::make_unique<PluginInfo>();
    plugin->plugins_id = id;
    plugin->name = name;
    return plugin;
}

inline std::unique_ptr<std::wstring> FailedDeleteText(bool failed, const std::wstring& folder) {
    return failed ? std::make_unique<std::wstring>(FolderDeleteFailedText(folder)) : nullptr;
}

} // namespace install

template <class Wnd>
void ThreadDeletePluginFiles(intptr_t param) {
    std::unique_ptr<PluginUninstallFiles> files = TakeOwned<PluginUninstallFiles>(param);
    if (!files) return;
    const bool failed = install::DeletePluginPaths(files->paths, files->install_dir, files->package_path);
    PostCall<Wnd>(&Wnd::OnPluginFilesDeleted, install::DeletedPlugin(files->plugins_id, files->name),
                  install::FailedDeleteText(failed, files->install_dir));
}

template <class Wnd>
void ThreadDeletePluginFolder(intptr_t param) {
    std::unique_ptr<PluginUninstallDir> dir = TakeOwned<PluginUninstallDir>(param);
    if (!dir) return;
    const bool failed =
        install::DeleteInstallFolder(dir->install_dir, dir->package_path) != install::FolderDelete::Done;
    PostCall<Wnd>(&Wnd::OnPluginFolderDeleted, install::DeletedPlugin(dir->plugins_id, dir->name),
                  install::FailedDeleteText(failed, dir->install_dir));
}

template <class Wnd>
void ThreadDeleteFolder(intptr_t param) {
    std::unique_ptr<install::FolderDeleteTask> task = TakeOwned<install::FolderDeleteTask>(param);
    if (!task || install::DeleteInstallFolder(task->folder, task->keep_file) == install::FolderDelete::Done) return;
    PostCall<Wnd>(&Wnd::OnFolderDeleteFailed, 0,
                  std::make_unique<std::wstring>(install::FolderDeleteFailedText(task->folder)));
}
