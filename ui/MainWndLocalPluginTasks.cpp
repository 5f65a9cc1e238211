// The local add-on rows at work: checks and updates handed to the window's
// two queues, reinstalls, and what the checks and installs post back to the
// rows (the latest version, the phase and speed, the outcome).
#include <algorithm>
#include <cstdio>

#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "install/LocalPluginScan.h"
#include "platform/Text.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/List.h"

namespace {

// The status line of a row, shown with text; the progress bar hidden.
void ShowRowState(CContainerUI* row, const std::wstring& text) {
    // Callers pass the result of LocalPluginRow unchecked, and it is null when the list has no row
    // for the key.
    if (!row) return;
    if (CControlUI* tip = row->FindSubControl(L"localplugin_item_tipinfo")) {
        tip->SetText(text);
        tip->SetVisible(true);
    }
    if (CControlUI* progress = row->FindSubControl(L"localplugin_item_progressbk")) {
        progress->SetVisible(false);
        // The hidden bar shrinks back to a width of 5; ShowLocalPluginProgress sets the real width
        // before it shows the bar again.
        progress->SetFloatPos({0, 0, 5, row->GetFixedHeight()});
    }
}

std::wstring SpeedText(const wchar_t* phase, bool twoBlanks, unsigned long kbPerSecond) {
    wchar_t text[64];
    // Above 2048 KB/S the speed is given in M/S at 1024 to one: 3072 becomes "3.00 M/S", while
    // 2048 itself stays "2048 KB/S". Dividing by 1024.0 keeps the decimals, and twoBlanks matters
    // only for the KB form.
    if (kbPerSecond > 2048) std::swprintf(text, 64, L"%ls %.2f M/S", phase, kbPerSecond / 1024.0);
    else std::swprintf(text, 64, twoBlanks ? L"%ls  %lu KB/S" : L"%ls %lu KB/S", phase, kbPerSecond);
    return text;
}

} // namespace

// A row carries its add-on's key as user data, the same key that localPlugins is searched by. The
// result is null without a list or a matching row, so callers have to allow for that.
CContainerUI* CMainWnd::LocalPluginRow(const std::wstring& key) {
    return dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"localplugin_list"), key));
}

void CMainWnd::MarkLocalPluginQueued(const PluginEntry& entry) {
    // Only an add-on behind the catalogue is installed by the queue.
    if (install::IsServerVersionNewer(entry.local_version, entry.plugin.version))
        ShowRowState(LocalPluginRow(install::ItemKeyOf(entry)), L"等待更新");
}

bool CMainWnd::EnqueueCheckTask(const PluginEntry& task) { return localQueues.EnqueueCheckTask(task); }
// UpdateLocalPlugin marks the row as waiting only when this returns true.
bool CMainWnd::EnqueueUpdateTask(const PluginEntry& task) { return localQueues.EnqueueUpdateTask(task); }

void CMainWnd::CheckAllLocalPlugins() { localQueues.EnqueueCheckTasks(localPlugins); }

// Hands over the whole map in one call, then goes through the rows. MarkLocalPluginQueued compares
// versions itself, so add-ons that are up to date keep their status line.
void CMainWnd::UpdateAllLocalPlugins() {
    localQueues.EnqueueUpdateTasks(localPlugins);
    for (const auto& [key, entry] : localPlugins) MarkLocalPluginQueued(entry);
}

// Expects a button placed directly in its row, since the parent's user data is taken as the key. A
// key that is not in localPlugins queues nothing.
void CMainWnd::UpdateLocalPlugin(CControlUI* button) {
    CControlUI* row = button ? button->GetParent() : nullptr;
    auto* list = FindAs<CContainerUI>(L"localplugin_list");
    if (!row || !list) return;
    // Moves the row to the top of the list before the queue is asked, so it moves even when the
    // task is not accepted.
    list->SetItemIndex(row, 0);
    if (auto it = localPlugins.find(row->GetUserData()); it != localPlugins.end() && EnqueueUpdateTask(it->second))
        MarkLocalPluginQueued(it->second);
}

// Unlike an update, a check neither moves the row nor changes its status line, and the result of
// queueing is not used.
void CMainWnd::CheckLocalPluginUpdate(CControlUI* button) {
    CControlUI* row = button ? button->GetParent() : nullptr;
    if (!row) return;
    if (auto it = localPlugins.find(row->GetUserData()); it != localPlugins.end()) EnqueueCheckTask(it->second);
}

// Takes the row itself rather than a button in it, and goes through Reinstall instead of
// EnqueueUpdateTask. No waiting text is set here.
void CMainWnd::StartLocalPluginUpdate(CControlUI* row) {
    auto* list = FindAs<CContainerUI>(L"localplugin_list");
    if (!row || !list) return;
    list->SetItemIndex(row, 0);
    if (auto it = localPlugins.find(row->GetUserData()); it != localPlugins.end()) localQueues.Reinstall(it->second);
}

// Shows the latest version in the row and, if it is newer, swaps the check button for the install
// button. Otherwise both buttons stay as they are. The entry in localPlugins is not changed.
void CMainWnd::OnLocalPluginLatest(std::unique_ptr<PluginEntry> latest, std::wstring key) {
    CContainerUI* row = LocalPluginRow(key);
    if (!row || !latest) return;
    const std::wstring& version = latest->plugin.version;
    if (CControlUI* label = row->FindSubControl(L"localplugin_item_versionlastes")) label->SetText(version);
    CControlUI* local = row->FindSubControl(L"localplugin_item_version");
    // The local version is read from the row's label, not from localPlugins.
    // OnLocalPluginInstalled writes that label, so a check answered after an install compares
    // against the version just installed.
    if (!local || !install::IsServerVersionNewer(local->GetText(), version)) return;
    if (CControlUI* check = row->FindSubControl(L"localplugin_item_checkupdate")) check->SetVisible(false);
    if (CControlUI* install = row->FindSubControl(L"localplugin_item_install")) install->SetVisible(true);
}

// Shared by the download, verify and unzip reports, which differ only in the phase text and the
// blanks. A report without a record, or for a row no longer in the list, is dropped.
void CMainWnd::ShowLocalPluginProgress(std::unique_ptr<DownloadProgress> record, const wchar_t* phase,
                                       bool twoBlanks, uint32_t speed) {
    CContainerUI* row = record ? LocalPluginRow(record->key) : nullptr;
    if (!row) return;
    const double ratio = rows::ProgressRatio(record->now, record->total);
    if (CControlUI* tip = row->FindSubControl(L"localplugin_item_tipinfo")) {
        tip->SetText(SpeedText(phase, twoBlanks, speed));
        tip->SetVisible(true);
    }
    if (CControlUI* progress = row->FindSubControl(L"localplugin_item_progressbk")) {
        // The bar's width is the row's width times the ratio, cut to whole pixels: 0.25 of a row
        // 800 wide gives 200. It is set before the bar is shown, so an old width never appears.
        progress->SetFloatPos({0, 0, static_cast<int>(row->GetFixedWidth() * ratio), row->GetFixedHeight()});
        progress->SetVisible(true);
    }
}

void CMainWnd::OnLocalPluginDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speed) {
    ShowLocalPluginProgress(std::move(record), L"下载中", true, speed);
}
void CMainWnd::OnLocalPluginVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speed) {
    ShowLocalPluginProgress(std::move(record), L"校验中", false, speed);
}
void CMainWnd::OnLocalPluginUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speed) {
    ShowLocalPluginProgress(std::move(record), L"解压中", false, speed);
}

// Returns a copy of the entry because the posted one is used up here, and callers still need its
// name, version or key. A null post gives a default entry, which spares them a null check.
PluginEntry CMainWnd::ShowLocalPluginState(std::unique_ptr<PluginEntry> posted, const wchar_t* state) {
    PluginEntry entry = posted ? *posted : PluginEntry();
    ShowRowState(LocalPluginRow(install::ItemKeyOf(entry)), state);
    return entry;
}

void CMainWnd::OnLocalPluginWaitVerify(std::unique_ptr<PluginEntry> entry) {
    ShowLocalPluginState(std::move(entry), L"等待校验");
}
void CMainWnd::OnLocalPluginWaitUnzip(std::unique_ptr<PluginEntry> entry) {
    ShowLocalPluginState(std::move(entry), L"等待解压");
}

void CMainWnd::OnLocalPluginDownloadFailed(std::unique_ptr<PluginEntry> posted, std::wstring message) {
    const PluginEntry entry = ShowLocalPluginState(std::move(posted), L"下载失败");
    const std::wstring region = Utf8ToWide(g_Data.GetIsOverseas());
    // The row shows the failure in any case; a box follows only for a non-empty message and region
    // "0" or "1". Region "0" shows the message itself, "1" a fixed text pointing to the net disk.
    if (message.empty() || (region != L"0" && region != L"1")) return;
    ShowBox(entry.plugin.name, region == L"0" ? message : L"下载失败，请从网盘下载", 1, L"确定", L"取消");
}

void CMainWnd::OnLocalPluginDownloadRefused(std::unique_ptr<PluginEntry> entry, std::wstring message) {
    OnLocalPluginDownloadFailed(std::move(entry), std::move(message));
}

void CMainWnd::OnLocalPluginVerifyFailed(std::unique_ptr<PluginEntry> posted, std::wstring message) {
    // The install removed the damaged package already.
    const PluginEntry entry = ShowLocalPluginState(std::move(posted), L"校验失败");
    // This box opens even for an empty message, while the download and unzip handlers then leave
    // it at the status line.
    ShowBox(entry.plugin.name, message, 1, L"确定", L"取消");
}

void CMainWnd::OnLocalPluginUnzipFailed(std::unique_ptr<PluginEntry> posted, std::wstring message) {
    const PluginEntry entry = ShowLocalPluginState(std::move(posted), L"解压失败");
    if (!message.empty()) ShowBox(entry.plugin.name, message, 1, L"确定", L"取消");
}

// Reverses the button swap of OnLocalPluginLatest: the install button goes and the check button
// returns.
void CMainWnd::OnLocalPluginInstalled(std::unique_ptr<PluginEntry> posted) {
    const PluginEntry entry = ShowLocalPluginState(std::move(posted), L"安装成功");
    CContainerUI* row = LocalPluginRow(install::ItemKeyOf(entry));
    if (!row) return;
    // This text is what the next OnLocalPluginLatest compares with, so without it the finished
    // update would be offered again.
    if (CControlUI* version = row->FindSubControl(L"localplugin_item_version")) version->SetText(entry.plugin.version);
    if (CControlUI* install = row->FindSubControl(L"localplugin_item_install")) install->SetVisible(false);
    if (CControlUI* check = row->FindSubControl(L"localplugin_item_checkupdate")) check->SetVisible(true);
}

// The old add-on is back: its row offers the update again.
void CMainWnd::OnLocalPluginInstallUndone(std::unique_ptr<PluginEntry> posted) {
    const PluginEntry entry = ShowLocalPluginState(std::move(posted), L"已撤销");
    CContainerUI* row = LocalPluginRow(install::ItemKeyOf(entry));
    // The row may be gone by now, so the lookup and the null test share one condition.
    if (CControlUI* install = row ? row->FindSubControl(L"localplugin_item_install") : nullptr) install->SetVisible(true);
}
