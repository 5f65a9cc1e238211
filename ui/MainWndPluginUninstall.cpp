// Removing an installed plugin from its row: the folder view first, then the
// files the service's deletion list names, else those the install recorded,
// else the whole install folder where it is the plugin's alone, else nothing
// (with a message and the folder to look at); or only the install record
// ("我已卸载"). The deletions run on a worker, move the files to the Trash,
// never leave the install folder and spare the downloaded package
// (install/Uninstall.h); the player may undo them. The rows are found again
// by the plugin's id after each step, since the list may be rebuilt
// meanwhile.
#include "core/Data.h"
#include "core/Globals.h"
#include "install/InstallRecords.h"
#include "install/ThreadUninstall.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/ViewPathWnd.h"
#include "uikit/ControlTag.h"

namespace {

const rows::DownloadChildren& kAt = rows::kPluginRowChildren;
constexpr int kStartButton = 11;

// The row of a plugin whose uninstall was undone: installed again, as the
// list shows it when filled.
void ShowRowInstalled(CContainerUI* row) {
    const auto* shown = row ? TagAs<const PluginInfo>(row) : nullptr;
    if (!shown) return;
    rows::ShowFinished(row, kAt, rows::SizeText(shown->size), L"已安装");
    CControlUI* start = rows::ChildAt(row, kStartButton);
    if (shown->install_type == L"2" && start && start->GetName() == L"plugin_startexe_btn") start->SetVisible(true);
}

} // namespace

void CMainWnd::UninstallPlugin(CControlUI* button) {
    auto* row = button ? dynamic_cast<CContainerUI*>(button->GetParent()) : nullptr;
    const auto* record = row ? TagAs<const PluginInfo>(row) : nullptr;
    if (!record) return;
    const PluginInfo plugin = *record;
    const int id = jsonread::AtoiText(plugin.plugins_id);
    const int choice = RunViewPathWindow(install::GetPluginDownloadPath(id), install::GetPluginInstallPath(id), true);
    if (choice == CViewPathWnd::kUninstall) {
        const std::wstring installDir = install::GetPluginInstallPath(id);
        if (installDir.empty()) return;
        auto query = std::make_unique<PluginUninstallQuery>();
        query->plugins_id = plugin.plugins_id;
        query->install_dir = install::WithTrailingSlash(installDir);
        query->name = plugin.name;
        query->del_file_url = plugin.del_file_url;
        query->package_path = PluginPackagePath(plugin);
        threads.StartThread(&ThreadFetchUninstallList<CMainWnd>, std::move(query));
    } else if (choice == CViewPathWnd::kAlreadyUninstalled) {
        if (ShowBox(L"警告！", L"当前操作只删除插件安装记录，不删除插件文件，确定删除安装记录吗？", 2, L"确定删除",
                    L"取消") == 1)
            PostMsg(&CMainWnd::OnPluginFilesDeleted,
                    install::MakeDeleteResult(plugin.plugins_id, plugin.name, L"", {}), 0);
    }
}

void CMainWnd::ConfirmDeletePluginFiles(std::unique_ptr<PluginUninstallFiles> posted, intptr_t) {
    std::unique_ptr<PluginUninstallFiles> files = std::move(posted);
    if (!files) return;
    const std::wstring first = files->paths.empty() ? std::wstring() : files->paths.front();
    const std::wstring note = files->note;
    if (ShowBox(L"警告！", note + L"将把【" + first + L"】等文件夹和文件移到回收站，确定卸载吗？", 2, L"确定卸载",
                L"取消") != 1)
        return;
    threads.StartThread(&ThreadDeletePluginFiles<CMainWnd>, std::move(files));
}

void CMainWnd::ConfirmDeletePluginFolder(std::unique_ptr<PluginUninstallDir> posted, intptr_t) {
    std::unique_ptr<PluginUninstallDir> dir = std::move(posted);
    if (!dir) return;
    if (ShowBox(L"警告！", install::WholeFolderQuestion(dir->install_dir, L"插件文件", L"确定卸载吗？"), 2,
                L"确定卸载", L"取消") != 1)
        return;
    threads.StartThread(&ThreadDeletePluginFolder<CMainWnd>, std::move(dir));
}

void CMainWnd::OnPluginNothingDeleted(std::unique_ptr<PluginUninstallDir> posted, std::unique_ptr<std::wstring> text) {
    const std::unique_ptr<PluginUninstallDir> dir = std::move(posted);
    const std::wstring message = TakeText(std::move(text));
    // Nothing is deleted and the plugin stays installed: the player can look
    // at the folder and take what is the plugin's.
    if (dir && ShowBox(dir->name, message + L"\n【" + dir->install_dir + L"】", 2, L"打开文件夹", L"确定") == 1)
        CViewPathWnd::OpenInExplorer(dir->install_dir);
}

CMainWnd::DeleteEnd CMainWnd::FinishTrashDelete(const install::TrashOutcome& outcome, const std::wstring& title) {
    switch (install::ConfirmDeleteForGood(outcome.noTrash, [&](const std::wstring& text, int type,
                                                               const std::wstring& first, const std::wstring& second) {
        return ShowBox(title, text, type, first, second);
    })) {
    case install::ForGood::Declined:
        install::CFolderGate::Undo(outcome);
        return DeleteEnd::Declined;
    case install::ForGood::Failed: return DeleteEnd::Failed;
    case install::ForGood::Deleted: break;
    }
    return outcome.failed ? DeleteEnd::Failed : DeleteEnd::Done;
}

install::Undo CMainWnd::OfferTrashUndo(const install::TrashOutcome& outcome, const std::wstring& title) {
    return install::OfferUndo(outcome, L"",
                              [&](const std::wstring& text, int type, const std::wstring& first,
                                  const std::wstring& second) { return ShowBox(title, text, type, first, second); });
}

void CMainWnd::AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question) {
    if (!question) return;
    const install::QuestionBox& box = question->Box();
    question->Give(ShowBox(box.title, box.text, box.type, box.first, box.second));
}

// The box about what stayed comes before the rows change, as one post, since
// a box's loop runs the calls posted after it.
void CMainWnd::OnPluginFilesDeleted(std::unique_ptr<install::DeleteResult> posted, intptr_t) {
    if (posted) FinishPluginDelete(*posted, false);
}

void CMainWnd::OnPluginFolderDeleted(std::unique_ptr<install::DeleteResult> posted, intptr_t) {
    if (posted) FinishPluginDelete(*posted, true);
}

void CMainWnd::FinishPluginDelete(const install::DeleteResult& result, bool allRows) {
    if (result.listMissed) {
        // Nothing the list names is there, while the record's are: the
        // plugin stays installed, and the player can look at its folder.
        if (ShowBox(result.name, install::kListMissed + std::wstring(L"\n【") + result.folder + L"】", 2,
                    L"打开文件夹", L"确定") == 1)
            CViewPathWnd::OpenInExplorer(result.folder);
        return;
    }
    switch (FinishTrashDelete(result.outcome, L"卸载")) {
    case DeleteEnd::Declined: return;  // nothing changed: the row and the record stay
    case DeleteEnd::Failed:
        ShowBox(L"卸载", install::FolderDeleteFailedText(result.folder), 1, L"确定", L"取消");
        break;
    case DeleteEnd::Done: break;
    }
    PluginInfo plugin;
    plugin.plugins_id = result.id;
    plugin.name = result.name;
    MarkPluginRowsUninstalled(plugin, allRows);
    // Undone, every entry back: so is the plugin's record.
    if (OfferTrashUndo(result.outcome, L"卸载成功") == install::Undo::Undone) {
        install::SetItemInstalled(install::RecordKind::Plugin, result.id, true);
        ShowRowInstalled(FindPluginListRow(result.id));
    }
}

void CMainWnd::MarkPluginRowsUninstalled(const PluginInfo& plugin, bool allRows) {
    const install::InstalledMarks records = install::ReadInstalledMarks();
    const std::wstring folder = install::GetPluginInstallPath(records, jsonread::AtoiText(plugin.plugins_id));
    // The plugin's own record, also when the list no longer shows its row.
    const bool ownMarked = install::MarkPluginUninstalled(plugin.plugins_id, folder, records);
    auto* list = FindAs<CContainerUI>(L"plugin_list");
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(i));
        const auto* shown = row ? TagAs<const PluginInfo>(row) : nullptr;
        if (!shown) continue;
        const bool own = shown->plugins_id == plugin.plugins_id;
        if (!allRows && !own) continue;
        if (own ? ownMarked : install::MarkPluginUninstalled(shown->plugins_id, folder, records)) {
            rows::ShowCancelled(row, kAt, rows::SizeText(shown->size));
            if (CControlUI* status = rows::ChildAt(row, kAt.status)) {
                status->SetText(L"已卸载");
                status->SetVisible(true);
            }
            if (CControlUI* install = rows::ChildAt(row, kAt.download))
                install->SetText(shown->charge_type == L"1" && shown->residue_time <= 0 ? L"付费安装" : L"安装");
            CControlUI* start = rows::ChildAt(row, kStartButton);
            if (start && start->GetName() == L"plugin_startexe_btn") start->SetVisible(false);
        }
        if (!allRows) break;
    }
    tray.ShowBalloon(L"卸载成功！", plugin.name, 8000);
}
