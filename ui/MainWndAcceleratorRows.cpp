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
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

const rows::DownloadChildren& kAt = rows::kAcceleratorRowChildren;

template <class T>
std::unique_ptr<T> Take(intptr_t posted) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(posted));
}

void DeleteInstaller(const AcceleratorInfo& item) {
    if (const std::wstring installer = CAcceleratorDownloadTask::InstallerPath(item); !installer.empty())
        std::remove(platform::FileName(installer).c_str());
}

} // namespace

void CMainWnd::ShowAcceleratorPhase(intptr_t posted, intptr_t speedKb, const wchar_t* percentFormat) {
    const std::unique_ptr<DownloadProgress> record = Take<DownloadProgress>(posted);
    if (!record || !rows::TakesProgress(m_acceleratorTasks, *record)) return;
    rows::ShowPhase(FindAcceleratorRow(record->key), kAt, *record, static_cast<uint32_t>(speedKb), percentFormat);
}

void CMainWnd::OnAcceleratorDownloadProgress(intptr_t record, intptr_t speedKb) {
    ShowAcceleratorPhase(record, speedKb, L"已下载%.1f%%");
}

void CMainWnd::OnAcceleratorVerifyProgress(intptr_t record, intptr_t speedKb) {
    ShowAcceleratorPhase(record, speedKb, L"校验中%.1f%%");
}

// A transfer that ended just as the user cancelled it stops before its
// check: the row stays reset.
void CMainWnd::OnAcceleratorWaitVerify(intptr_t softwareId, intptr_t) {
    const std::unique_ptr<std::wstring> id = Take<std::wstring>(softwareId);
    if (id && !rows::IsTaskCancelled(m_acceleratorTasks, *id))
        rows::ShowWaiting(FindAcceleratorRow(*id), kAt, L"等待校验", L"等待校验");
}

void CMainWnd::OnAcceleratorWaitInstall(intptr_t softwareId, intptr_t) {
    const std::unique_ptr<std::wstring> id = Take<std::wstring>(softwareId);
    if (id && !rows::IsTaskCancelled(m_acceleratorTasks, *id))
        rows::ShowWaiting(FindAcceleratorRow(*id), kAt, L"等待安装", L"等待安装");
}

void CMainWnd::OnAcceleratorDownloadFailed(intptr_t info, intptr_t text) {
    const std::unique_ptr<AcceleratorInfo> item = Take<AcceleratorInfo>(info);
    const std::wstring message = TakeText(text);
    if (!item) return;
    rows::ShowFailed(FindAcceleratorRow(item->software_id), kAt, L"下载失败");
    ShowDownloadFailureBox(item->name, message);
}

void CMainWnd::OnAcceleratorDownloadRefused(intptr_t info, intptr_t text) { OnAcceleratorDownloadFailed(info, text); }

void CMainWnd::OnAcceleratorVerifyFailed(intptr_t info, intptr_t text) {
    const std::unique_ptr<AcceleratorInfo> item = Take<AcceleratorInfo>(info);
    const std::wstring message = TakeText(text);
    if (!item) return;
    rows::ShowFailed(FindAcceleratorRow(item->software_id), kAt, L"校验失败");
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

void CMainWnd::OnAcceleratorInstalled(intptr_t info, intptr_t) {
    const std::unique_ptr<AcceleratorInfo> item = Take<AcceleratorInfo>(info);
    if (!item) return;
    const bool detected = install::IsAcceleratorInstallDetected(*item);
    // Written before the box, which runs a modal loop.
    if (detected) install::SetItemInstalled(install::RecordKind::Accelerator, item->software_id, true);
    ShowAcceleratorInstallResult(*item, detected);
}

void CMainWnd::OnAcceleratorInstallerExited(intptr_t posted, intptr_t) {
    const std::unique_ptr<InstallerWait> wait = Take<InstallerWait>(posted);
    if (!wait) return;
    if (ShowAcceleratorInstallResult(wait->item, install::IsAcceleratorInstalled(wait->item)))
        DeleteInstaller(wait->item);
}
