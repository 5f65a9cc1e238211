// An accelerator's row while its download task runs, found by software_id
// in "jiasuqi_list" (a row that is not shown any more is skipped, the rest of
// the handler runs), and the end of its installer: whether the Uninstall keys
// of the Wine prefix now show the accelerator decides the row, the record,
// the installer file and the balloon.
#include <cstdio>

#include "core/Data.h"
#include "core/Globals.h"
#include "install/AcceleratorDetection.h"
#include "install/AcceleratorDownloadTask.h"
#include "install/InstallRecords.h"
#include "install/InstallerWait.h"
#include "install/TaskProgress.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

namespace {

constexpr int kKind = install::kKindAccelerator;
const rows::DownloadChildren& kAt = rows::kAcceleratorRowChildren;

void DeleteInstaller(const AcceleratorInfo& item) {
    if (const std::wstring installer = CAcceleratorDownloadTask::InstallerPath(item); !installer.empty())
        CPackageDownload::RemoveFile(installer);
}

} // namespace

void CMainWnd::OnAcceleratorDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kTransferPercent);
}
void CMainWnd::OnAcceleratorVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb) {
    ShowTaskPhase(kKind, std::move(record), speedKb, rows::kVerifyPercent);
}
void CMainWnd::OnAcceleratorWaitVerify(std::wstring softwareId) { ShowTaskWaiting(kKind, softwareId, L"等待校验"); }
void CMainWnd::OnAcceleratorWaitInstall(std::wstring softwareId) {
    if (!rows::IsTaskCancelled(m_acceleratorTasks, softwareId)) ShowAcceleratorWaitingInstall(softwareId);
}

void CMainWnd::ShowAcceleratorWaitingInstall(const std::wstring& softwareId) {
    CContainerUI* row = FindAcceleratorRow(softwareId);
    rows::ShowWaiting(row, kAt, L"等待安装", L"等待安装");
    // Downloaded and checked: the package's size, not the check's last count.
    const auto* item = row ? TagAs<const AcceleratorInfo>(row) : nullptr;
    if (CControlUI* size = rows::ChildAt(row, kAt.size); size && item) size->SetText(rows::SizeText(item->size));
}
void CMainWnd::OnAcceleratorDownloadFailed(std::unique_ptr<AcceleratorInfo> item, std::wstring message) {
    OnTaskDownloadFailed(kKind, item.get(), item ? item->software_id : std::wstring(), message);
}
void CMainWnd::OnAcceleratorDownloadRefused(std::unique_ptr<AcceleratorInfo> item, std::wstring message) {
    OnAcceleratorDownloadFailed(std::move(item), std::move(message));
}

void CMainWnd::OnAcceleratorVerifyFailed(std::unique_ptr<AcceleratorInfo> item, std::wstring message) {
    if (!ShowTaskFailed(kKind, item.get(), item ? item->software_id : std::wstring(), L"校验失败")) return;
    DeleteInstaller(*item);
    ShowBox(item->name, message, 1, L"确定", L"取消");
}

bool CMainWnd::ShowAcceleratorInstallResult(const AcceleratorInfo& item, bool detected,
                                            const std::wstring& notDetectedText) {
    CContainerUI* row = FindAcceleratorRow(item.software_id);
    if (detected) {
        rows::ShowFinished(row, kAt, rows::SizeText(item.size), L"已安装");
        tray.ShowBalloon(L"安装成功！", item.name, 8000);
        return true;
    }
    rows::ShowCancelled(row, kAt, rows::SizeText(item.size));
    if (CControlUI* size = rows::ChildAt(row, kAt.size)) size->SetVisible(true);
    if (CControlUI* status = rows::ChildAt(row, kAt.status)) status->SetText(L"取消安装");
    ShowBox(item.name, notDetectedText, 1, L"确定", L"取消");
    return false;
}

void CMainWnd::OnAcceleratorInstalled(std::unique_ptr<AcceleratorInfo> item) {
    if (!item) return;
    const bool detected = install::IsAcceleratorInstallDetected(*item);
    // Written before the box, which runs a modal loop.
    if (detected) install::SetItemInstalled(install::RecordKind::Accelerator, item->software_id, true);
    ShowAcceleratorInstallResult(*item, detected);
}

void CMainWnd::OnAcceleratorInstallerExited(std::unique_ptr<InstallerWait> wait) {
    if (!wait) return;
    if (ShowAcceleratorInstallResult(wait->item, install::IsAcceleratorInstalled(wait->item)))
        DeleteInstaller(wait->item);
}
