#pragma once
// The uninstall workers, thread functions over the window class Wnd (the
// main window; tests use their own).
//
// ThreadFetchUninstallList<Wnd> owns a PluginUninstallQuery, fetches the
// plugin's deletion list and posts (the record belongs to the handler)
//   Wnd::ConfirmDeletePluginFiles(PluginUninstallFiles*, 0)
//       the paths of the service's list; else those of the install's own
//       record (with a note when the list could not be had)
//   Wnd::ConfirmDeletePluginFolder(PluginUninstallDir*, 0)
//       no list and no record, and the folder is the plugin's alone
//   Wnd::OnPluginNothingDeleted(PluginUninstallDir*, std::wstring* message)
//       nothing that says what the plugin brought: nothing is offered
// ThreadDeletePluginFiles<Wnd> owns the PluginUninstallFiles the user agreed
// to, moves the paths to the Trash and posts
//   Wnd::OnPluginFilesDeleted(install::DeleteResult*, 0)
// ThreadDeletePluginFolder<Wnd> does the same with a PluginUninstallDir and
// the whole install folder, and posts
//   Wnd::OnPluginFolderDeleted(install::DeleteResult*, 0)
// ThreadDeleteFolder<Wnd> owns an install::FolderDeleteTask, moves the
// game's folder (or the paths of its record) to the Trash and posts
//   Wnd::OnGameFolderDeleted(install::DeleteResult*, 0)
// A result's outcome says what stayed: what the Trash could not take (the
// handler asks before deleting it for good) and whether anything else did.
#include <memory>

#include "core/WorkerTarget.h"
#include "install/Uninstall.h"

template <class Wnd>
void ThreadFetchUninstallList(intptr_t param) {
    std::unique_ptr<PluginUninstallQuery> query = TakeOwned<PluginUninstallQuery>(param);
    if (!query) return;
    auto files = [&](std::vector<std::wstring> paths, const std::wstring& folder, const std::wstring& note) {
        auto record = std::make_unique<PluginUninstallFiles>();
        record->paths = std::move(paths);
        record->plugins_id = query->plugins_id;
        record->name = query->name;
        record->install_dir = folder;
        record->package_path = query->package_path;
        record->note = note;
        return record;
    };
    const install::DeletionListAnswer answer = install::FetchDeletionList(query->del_file_url);
    if (!answer.failed && !query->del_file_url.empty()) {
        const auto listed = install::ReadDeletionList(answer.body, query->install_dir);
        if (listed && !listed->empty()) {
            PostCall<Wnd>(&Wnd::ConfirmDeletePluginFiles, files(*listed, query->install_dir, L""), 0);
            return;
        }
    }
    install::UninstallChoice choice =
        install::ChooseWithoutList(install::RecordKind::Plugin, query->plugins_id, query->install_dir, answer.failed);
    if (!choice.paths.empty()) {
        PostCall<Wnd>(&Wnd::ConfirmDeletePluginFiles,
                      files(std::move(choice.paths), choice.folder, answer.failed ? install::kListFailedNote : L""), 0);
        return;
    }
    auto dir = std::make_unique<PluginUninstallDir>();
    dir->plugins_id = query->plugins_id;
    dir->install_dir = choice.folder;
    dir->name = query->name;
    dir->package_path = query->package_path;
    if (choice.whole) PostCall<Wnd>(&Wnd::ConfirmDeletePluginFolder, std::move(dir), 0);
    else PostCall<Wnd>(&Wnd::OnPluginNothingDeleted, std::move(dir), std::make_unique<std::wstring>(choice.message));
}

namespace install {

inline std::unique_ptr<DeleteResult> MakeDeleteResult(const std::wstring& id, const std::wstring& name,
                                                      const std::wstring& folder, TrashOutcome outcome) {
    return std::make_unique<DeleteResult>(DeleteResult{id, name, folder, std::move(outcome), false});
}

} // namespace install

template <class Wnd>
void ThreadDeletePluginFiles(intptr_t param) {
    std::unique_ptr<PluginUninstallFiles> files = TakeOwned<PluginUninstallFiles>(param);
    if (!files) return;
    install::TrashOutcome outcome = install::DeletePluginPaths(files->paths, files->install_dir, files->package_path);
    const bool missed = install::ListMissedRecordedFiles(outcome, files->plugins_id);
    auto result = install::MakeDeleteResult(files->plugins_id, files->name, files->install_dir, std::move(outcome));
    result->listMissed = missed;
    PostCall<Wnd>(&Wnd::OnPluginFilesDeleted, std::move(result), 0);
}

template <class Wnd>
void ThreadDeletePluginFolder(intptr_t param) {
    std::unique_ptr<PluginUninstallDir> dir = TakeOwned<PluginUninstallDir>(param);
    if (!dir) return;
    install::TrashOutcome outcome;
    if (install::DeleteInstallFolder(dir->install_dir, dir->package_path, outcome) == install::FolderDelete::Refused)
        outcome.failed = true;
    PostCall<Wnd>(&Wnd::OnPluginFolderDeleted,
                  install::MakeDeleteResult(dir->plugins_id, dir->name, dir->install_dir, std::move(outcome)), 0);
}

template <class Wnd>
void ThreadDeleteFolder(intptr_t param) {
    std::unique_ptr<install::FolderDeleteTask> task = TakeOwned<install::FolderDeleteTask>(param);
    if (!task) return;
    install::TrashOutcome outcome;
    if (!task->paths.empty()) outcome = install::DeletePluginPaths(task->paths, task->folder, task->keep_file);
    else if (install::DeleteInstallFolder(task->folder, task->keep_file, outcome) == install::FolderDelete::Refused)
        outcome.failed = true;
    PostCall<Wnd>(&Wnd::OnGameFolderDeleted,
                  install::MakeDeleteResult(task->game_id, task->name, task->folder, std::move(outcome)), 0);
}
