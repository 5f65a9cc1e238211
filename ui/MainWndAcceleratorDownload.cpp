// The start of an accelerator download from its row's download button: a
// paid accelerator is paid for first, one that is only a link opens it, a
// type-4 accelerator has its folders chosen and recorded, the others need
// room in the program's "cache/" folder. Then the worker runs; the installer
// it verified is started by the worker (type 4) or by this window.
//
// The payment and folder windows are modal: while they are up, queued calls
// run and may rebuild the list, so the row is looked up again by the
// accelerator's id after them and the start works from its own copy.
#include "core/Globals.h"
#include "install/AcceleratorUninstall.h"
#include "install/InstallRecords.h"
#include "install/SetPathWnd.h"
#include "install/StartChecks.h"
#include "install/ThreadDownloadAccelerator.h"
#include "install/TaskProgress.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

namespace {

const rows::DownloadChildren& kAt = rows::kAcceleratorRowChildren;

} // namespace

CContainerUI* CMainWnd::FindAcceleratorRow(const std::wstring& softwareId) {
    return DownloadRow(install::kKindAccelerator, softwareId);
}

int CMainWnd::RunAcceleratorPathWindow(const AcceleratorInfo& item, std::wstring& downloadPath,
                                       std::wstring& installPath) {
    CSetPathWnd folders(1, &downloadPath, &installPath, item.install_folder);
    folders.Create(this, L"Quelora", kDialogStyle);
    return folders.ShowModal();
}

void CMainWnd::StartAcceleratorDownload(CControlUI* button) {
    auto* row = button ? dynamic_cast<CContainerUI*>(button->GetParent()) : nullptr;
    const auto* record = row ? TagAs<const AcceleratorInfo>(row) : nullptr;
    if (!record) return;
    AcceleratorInfo item = *record;
    const std::wstring id = item.software_id;
    // One task per accelerator: a row rebuilt while its task runs offers the
    // button again.
    if (ShowRunningTask(m_acceleratorTasks, id, item.name, row, kAt)) return;

    if (!PayForDownload(install::kKindAccelerator, item, id)) return;

    if (item.file_url_type == 2) {
        OpenItemLink(item.file_url);
        return;
    }

    std::optional<install::Refusal> refusal;
    if (item.type == 4) {
        install::ItemFolders folders = install::OfferedAcceleratorFolders(item);
        if (RunAcceleratorPathWindow(item, folders.download, folders.install) != 1) return;
        refusal = install::CheckAcceleratorFolders(item, folders);
        if (!refusal) install::WriteItemFolders(install::RecordKind::Accelerator, id, folders.download, folders.install);
    } else {
        refusal = install::CheckAcceleratorCacheSpace(item);
    }
    if (refusal) {
        ShowBox(refusal->title, refusal->text, 1, refusal->button, L"取消");
        return;
    }

    const uint32_t threadId =
        threads.StartThread(&ThreadDownloadAccelerator<CMainWnd>, std::make_unique<AcceleratorInfo>(item));
    if (threadId == 0) return;  // the window is going away
    m_acceleratorTasks[id] = PluginTask{threadId, false};
    rows::ShowWaiting(FindAcceleratorRow(id), kAt, L"等待", L"等待开始", threadId);
}

void CMainWnd::OnAcceleratorDownloaded(std::unique_ptr<AcceleratorInfo> item) {
    if (!item) return;
    ShowAcceleratorWaitingInstall(item->software_id);
    std::wstring why;
    std::unique_ptr<InstallerWait> wait = install::StartAcceleratorInstaller(*item, &why);
    if (!wait->process.IsStarted() && !why.empty()) {
        // Nothing ran: the user hears why instead of "not detected".
        ShowAcceleratorInstallResult(*item, false, why);
        return;
    }
    threads.StartThread(&ThreadWaitInstallerA<CMainWnd>, std::move(wait));
}
