// Removing an installed accelerator from its row. Types 1 to 3 run a copy of
// the uninstaller their fixed Uninstall key names, from a private temporary
// folder, and a worker waits for it; the registry then tells whether the
// accelerator is gone. Type 4 shows its recorded folders; the view's
// uninstall runs the uninstaller its own key names, and a worker waits for
// it too.
#include "api/ThreadFuncOrder.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "install/AcceleratorDetection.h"
#include "install/AcceleratorUninstall.h"
#include "install/InstallRecords.h"
#include "install/ThreadDownloadAccelerator.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/ViewPathWnd.h"
#include "uikit/ControlTag.h"

namespace {

const rows::DownloadChildren& kAt = rows::kAcceleratorRowChildren;

void SetShown(CContainerUI* row, int index, bool visible, const wchar_t* text = nullptr) {
    if (CControlUI* c = rows::ChildAt(row, index)) {
        if (text) c->SetText(text);
        c->SetVisible(visible);
    }
}

} // namespace

void CMainWnd::ShowInExplorer(std::wstring path) { CViewPathWnd::OpenInExplorer(path); }

int CMainWnd::RunViewPathWindow(const std::wstring& downloadPath, const std::wstring& installPath,
                                bool showUninstalled) {
    CViewPathWnd view(downloadPath, installPath, showUninstalled);
    view.Create(this, L"Quelora", kDialogStyle);
    return view.ShowModal();
}

void CMainWnd::ShowAcceleratorRemoved(const AcceleratorInfo& item) {
    CContainerUI* row = FindAcceleratorRow(item.software_id);
    if (!row) return;
    const auto* own = TagAs<const AcceleratorInfo>(row);
    const AcceleratorInfo& charge = own ? *own : item;
    rows::ShowCancelled(row, kAt, rows::SizeText(item.size));
    SetShown(row, kAt.status, true, L"已卸载");
    SetShown(row, kAt.download, true, charge.charge_type == L"1" && charge.residue_time <= 0 ? L"付费下载" : L"下载");
}

void CMainWnd::UninstallAccelerator(CControlUI* button) {
    auto* row = button ? dynamic_cast<CContainerUI*>(button->GetParent()) : nullptr;
    const auto* record = row ? TagAs<const AcceleratorInfo>(row) : nullptr;
    if (!record) return;
    const AcceleratorInfo item = *record;
    std::wstring why;
    std::unique_ptr<InstallerWait> wait = install::StartAcceleratorUninstaller(item, &why);
    if (!wait) {
        // Nothing left where the key points: removed already.
        ShowAcceleratorRemoved(item);
        tray.ShowBalloon(L"卸载成功！", item.name, 8000);
        return;
    }
    if (!wait->process.IsStarted() && !why.empty()) {
        // Nothing ran, so the accelerator is still there: the row stays.
        ShowBox(item.name, why, 1, L"确定", L"取消");
        return;
    }
    SetShown(row, kAt.size, true, rows::SizeText(item.size).c_str());
    SetShown(row, kAt.status, true, L"等待卸载");
    SetShown(row, kAt.download, false);
    if (CControlUI* bar = rows::ChildAt(row, kAt.progress)) {
        bar->SetFloatPos({0, 0, 5, row->GetFixedHeight()});
        bar->SetVisible(false);
    }
    SetShown(row, kAt.cancel, false);
    SetShown(row, kAt.installed, true);
    threads.StartThread(&ThreadWaitUninstaller<CMainWnd>, std::move(wait));
}

void CMainWnd::OnAcceleratorUninstallerExited(std::unique_ptr<InstallerWait> wait) {
    if (!wait) return;
    const AcceleratorInfo& item = wait->item;
    CContainerUI* row = FindAcceleratorRow(item.software_id);
    if (install::IsAcceleratorInstalled(item)) {
        rows::ShowFinished(row, kAt, rows::SizeText(item.size), L"已安装");
        ShowBox(item.name, L"未检测到卸载成功", 1, L"确定", L"取消");
        return;
    }
    ShowAcceleratorRemoved(item);
    if (row && item.charge_type == L"1") {
        auto deduction = std::make_unique<DownloadDeduction>();
        deduction->type = L"3";
        deduction->parallelism_id = item.software_id;
        deduction->accelerator = item;
        threads.StartThread(&ThreadDeductDownloads<CMainWnd>, std::move(deduction));
    }
    tray.ShowBalloon(L"卸载成功！", item.name, 8000);
}

void CMainWnd::ShowAcceleratorPaths(CControlUI* button) {
    auto* row = button ? dynamic_cast<CContainerUI*>(button->GetParent()) : nullptr;
    const auto* record = row ? TagAs<const AcceleratorInfo>(row) : nullptr;
    if (!record) return;
    const AcceleratorInfo item = *record;
    const int id = jsonread::AtoiText(item.software_id);
    if (RunViewPathWindow(install::GetAcceleratorDownloadPath(id), install::GetAcceleratorInstallPath(id), false) !=
        CViewPathWnd::kUninstall)
        return;
    std::wstring why;
    std::unique_ptr<InstallerWait> wait = install::StartUninstallerByKey(item, &why);
    if (!wait) {
        ShowBox(L"读取安装信息", L"读取安装信息失败。", 2, L"确定", L"取消");
        return;
    }
    if (!wait->process.IsStarted()) {
        ShowBox(L"打开卸载程序", why.empty() ? std::wstring(L"启动卸载程序失败。") : why, 2, L"确定", L"取消");
        return;
    }
    // A worker waits for the uninstaller, so the window keeps answering and
    // painting while it runs.
    if (CContainerUI* shown = FindAcceleratorRow(item.software_id)) SetShown(shown, kAt.status, true, L"等待卸载");
    threads.StartThread(&ThreadWaitKeyUninstaller<CMainWnd>, std::move(wait));
}

void CMainWnd::OnAcceleratorKeyUninstallerExited(std::unique_ptr<InstallerWait> wait) {
    if (!wait) return;
    const AcceleratorInfo& item = wait->item;
    install::SetItemInstalled(install::RecordKind::Accelerator, item.software_id, false);
    ShowAcceleratorRemoved(item);
    tray.ShowBalloon(L"卸载成功！", item.name, 8000);
}
