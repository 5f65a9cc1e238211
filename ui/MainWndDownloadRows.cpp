// The download rows of the three catalogue lists: what every list's row
// shows of its task's stages, the cancel buttons and the sign-out's reset of
// the rows. A cancel clears the task's keep-going flag (an id that is no
// longer registered changes nothing) and puts the row back to its idle look
// at once: the worker notices at its next callback or phase boundary and
// posts nothing more.
#include "api/ThreadFuncOrder.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "install/TaskProgress.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

namespace {

// The record a list row's tag points to, as the part every list's item has.
template <class Item>
DownloadItem* TaggedItem(const CControlUI* row) {
    return TagAs<Item>(row);
}

// What the three lists differ in.
struct DownloadList {
    int kind;
    const wchar_t* name;
    const rows::DownloadChildren& at;
    // A child that shows only while no task runs on the row (the game
    // rows' start menu arrow), or -1.
    int idleOnly;
    const wchar_t* idleOnlyName;
    DownloadItem* (*item)(const CControlUI* row);
    // The item type of its payments and deductions; the download button's
    // name, its text once downloads are bought, and once they are used up.
    const wchar_t* payType;
    const wchar_t* downloadButton;
    const wchar_t* paidText;
    const wchar_t* usedUpText;
};
const DownloadList kLists[] = {
    {install::kKindPlugin, L"plugin_list", rows::kPluginRowChildren, -1, nullptr, &TaggedItem<PluginInfo>, L"1",
     L"plugin_download_btn", L"安装", L"付费安装"},
    {install::kKindGame, L"game_list", rows::kGameRowChildren, 10, L"game_startexedrop_btn", &TaggedItem<GameInfo>,
     L"2", L"game_download_btn", L"下载", L"付费下载"},
    {install::kKindAccelerator, L"jiasuqi_list", rows::kAcceleratorRowChildren, -1, nullptr,
     &TaggedItem<AcceleratorInfo>, L"3", L"jiasuqi_download_btn", L"下载", L"付费下载"},
};

const DownloadList& ListOf(int kind) {
    for (const DownloadList& list : kLists)
        if (list.kind == kind) return list;
    return kLists[0];
}

// The row of a cancel button and the record its tag points to.
template <class Record>
CContainerUI* CancelRow(CControlUI* button, const Record*& record) {
    record = nullptr;
    if (!button) return nullptr;
    if (const auto threadId = static_cast<uint32_t>(button->GetTag())) g_Data.SetDownloadFlag(threadId, false);
    auto* row = dynamic_cast<CContainerUI*>(button->GetParent());
    if (row) record = TagAs<const Record>(row);
    return row;
}

// Cancels the task of the button and resets its row; the task that the
// window keeps under the row's key (key of its record) is marked cancelled.
template <class Record, class Tasks>
void ResetRow(CControlUI* button, const rows::DownloadChildren& at, Tasks& tasks,
              const std::wstring Record::*key) {
    const Record* record = nullptr;
    CContainerUI* row = CancelRow(button, record);
    if (record) rows::MarkTaskCancelled(tasks, record->*key, static_cast<uint32_t>(button->GetTag()), true);
    rows::ShowCancelled(row, at, record ? rows::SizeText(record->size) : std::wstring());
}

} // namespace

void CMainWnd::CancelPluginDownload(CControlUI* button) {
    ResetRow(button, rows::kPluginRowChildren, m_pluginTasks, &PluginInfo::plugins_id);
}

void CMainWnd::CancelGameDownload(CControlUI* button) {
    ResetRow(button, rows::kGameRowChildren, m_gameTasks, &GameInfo::game_id);
}

void CMainWnd::CancelAcceleratorDownload(CControlUI* button) {
    ResetRow(button, rows::kAcceleratorRowChildren, m_acceleratorTasks, &AcceleratorInfo::software_id);
}

bool CMainWnd::ShowRunningTask(const std::map<std::wstring, PluginTask>& tasks, const std::wstring& id,
                               const std::wstring& name, CContainerUI* row, const rows::DownloadChildren& at) {
    auto running = tasks.find(id);
    if (running == tasks.end() || !threads.GetThreadFunc(running->second.threadId)) return false;
    if (running->second.cancelled) ShowBox(name, L"上一次下载正在停止，请稍后再试！", 1, L"确定", L"取消");
    else rows::ShowWaiting(row, at, L"等待", L"等待开始", running->second.threadId);
    return true;
}

void CMainWnd::ResetDownloadRows() {
    struct ListCancel {
        const wchar_t* list;
        const wchar_t* cancel;
        void (CMainWnd::*reset)(CControlUI*);
    };
    for (const ListCancel& l : {ListCancel{L"game_list", L"game_canceldownload_btn", &CMainWnd::CancelGameDownload},
                                ListCancel{L"plugin_list", L"plugin_canceldownload_btn", &CMainWnd::CancelPluginDownload},
                                ListCancel{L"jiasuqi_list", L"jiasuqi_canceldownload_btn",
                                           &CMainWnd::CancelAcceleratorDownload}}) {
        auto* list = FindAs<CContainerUI>(l.list);
        // Only rows that show a task: a reset would take an installed row's
        // look and offer its download again.
        for (int i = 0; list && i < list->GetCount(); ++i) {
            // A row whose controls were never made never showed a task.
            if (list->GetItemAt(i)->HasPendingChildren()) continue;
            CControlUI* cancel = m_pm.FindSubControlByName(list->GetItemAt(i), l.cancel);
            if (cancel && cancel->IsOwnVisible()) (this->*l.reset)(cancel);
        }
    }
}

// ---- The stages of a task on its row ------------------------------------------------

CContainerUI* CMainWnd::DownloadRow(int kind, const std::wstring& id) {
    return dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(ListOf(kind).name), id));
}

std::map<std::wstring, CMainWnd::PluginTask>& CMainWnd::DownloadTasks(int kind) {
    if (kind == install::kKindGame) return m_gameTasks;
    if (kind == install::kKindAccelerator) return m_acceleratorTasks;
    return m_pluginTasks;
}

void CMainWnd::ShowTaskPhase(int kind, std::unique_ptr<DownloadProgress> record, uint32_t speedKb,
                             const wchar_t* percentFormat) {
    if (!record || !rows::TakesProgress(DownloadTasks(kind), *record)) return;
    const DownloadList& list = ListOf(kind);
    CContainerUI* row = DownloadRow(kind, record->key);
    rows::ShowPhase(row, list.at, *record, speedKb, percentFormat);
    if (CControlUI* idle = rows::ChildAt(row, list.idleOnly); idle && idle->GetName() == list.idleOnlyName)
        idle->SetVisible(false);
}

// A transfer that ended just as the user cancelled it stops before its
// check: the row stays reset.
void CMainWnd::ShowTaskWaiting(int kind, const std::wstring& id, const wchar_t* text) {
    if (!rows::IsTaskCancelled(DownloadTasks(kind), id)) rows::ShowWaiting(DownloadRow(kind, id), ListOf(kind).at, text, text);
}

bool CMainWnd::ShowTaskFailed(int kind, const DownloadItem* item, const std::wstring& id, const wchar_t* statusText) {
    if (!item) return false;
    rows::ShowFailed(DownloadRow(kind, id), ListOf(kind).at, statusText);
    return true;
}

void CMainWnd::OnTaskDownloadFailed(int kind, const DownloadItem* item, const std::wstring& id,
                                    const std::wstring& message) {
    if (ShowTaskFailed(kind, item, id, L"下载失败")) ShowDownloadFailureBox(item->name, message);
}

void CMainWnd::ShowDownloadFailureBox(const std::wstring& title, const std::wstring& text, const wchar_t* netDiskText) {
    if (text.empty()) return;
    const std::string region = g_Data.GetIsOverseas();
    if (region == "0") ShowBox(title, text, 1, L"确定", L"取消");
    else if (region == "1") ShowBox(title, netDiskText, 1, L"确定", L"取消");
}

// ---- Paid downloads ----------------------------------------------------------------

bool CMainWnd::PayForDownload(int kind, DownloadItem& item, const std::wstring& id) {
    if (item.charge_type != L"1" || item.residue_time > 0) return true;
    const DownloadList& list = ListOf(kind);
    int payTimes = 0;
    if (RunPayWindow(list.payType, id, payTimes) == 0) return false;
    item.residue_time = payTimes;
    if (CContainerUI* row = DownloadRow(kind, id)) {
        if (DownloadItem* shown = list.item(row)) shown->residue_time = payTimes;
        if (CControlUI* download = rows::ChildAt(row, list.at.download); download && payTimes > 0)
            download->SetText(list.paidText);
    }
    return true;
}

void CMainWnd::OnDownloadsDeducted(std::unique_ptr<DownloadDeduction> deduction, intptr_t) {
    if (!deduction) return;
    for (const DownloadList& list : kLists) {
        if (deduction->type != list.payType) continue;
        CControlUI* row = rows::FindByUserData(FindAs<CContainerUI>(list.name), deduction->parallelism_id);
        if (!row || !row->GetTag()) return;
        int& residue = list.item(row)->residue_time;
        if (residue > 0) --residue;
        else if (CControlUI* button = m_pm.FindSubControlByName(row, list.downloadButton)) button->SetText(list.usedUpText);
        return;
    }
}

void CMainWnd::OnDeductDownloadsFailed(intptr_t, std::unique_ptr<std::wstring>) {}

void CMainWnd::DeductDownload(std::unique_ptr<DownloadDeduction> deduction) {
    threads.StartThread(&ThreadDeductDownloads<CMainWnd>, std::move(deduction));
}
