// The cancel buttons of the three catalogue lists and the sign-out's reset of
// their rows. A cancel clears the task's keep-going flag (an id that is no
// longer registered changes nothing) and puts the row back to its idle look
// at once: the worker notices at its next callback or phase boundary and
// posts nothing more.
#include "core/Data.h"
#include "core/Globals.h"
#include "ui/DownloadRows.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

// The row of a cancel button and the record its tag points to.
template <class Record>
CContainerUI* CancelRow(CControlUI* button, const Record*& record) {
    record = nullptr;
    if (!button) return nullptr;
    if (const auto threadId = static_cast<uint32_t>(button->GetTag())) g_Data.SetDownloadFlag(threadId, false);
    auto* row = dynamic_cast<CContainerUI*>(button->GetParent());
    if (row) record = reinterpret_cast<const Record*>(row->GetTag());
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
