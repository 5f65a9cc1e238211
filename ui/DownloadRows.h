#pragma once
// How a catalogue row (plugin, game, accelerator) looks while its download
// task runs, waits, fails, is cancelled or has ended: the texts of speed,
// size and percentage, the progress bar and which buttons show. The lists
// place the children a download touches at different positions; each list
// names them once. UI thread only.
#include <cstdint>
#include <string>

#include "core/Data.h"
#include "core/Records.h"
#include "uikit/Container.h"

namespace rows {

// Positions of the children a download touches.
struct DownloadChildren {
    int state;      // the green label: speed, or a waiting text
    int size;       // sizes done and total, or the package size
    int status;     // percentage, waiting, failure or installed text
    int download;   // the download (install) button
    int progress;   // the floating progress bar
    int cancel;     // the cancel button; its tag is the task's thread id
    int installed;  // the button an installed row shows
};
inline constexpr DownloadChildren kPluginRowChildren{3, 4, 5, 8, 6, 9, 10};
inline constexpr DownloadChildren kGameRowChildren{3, 4, 5, 6, 7, 8, 9};
inline constexpr DownloadChildren kAcceleratorRowChildren{3, 4, 5, 6, 7, 8, 9};

// The percentage of each phase.
inline constexpr const wchar_t* kTransferPercent = L"已下载%.1f%%";
inline constexpr const wchar_t* kVerifyPercent = L"校验中%.1f%%";
inline constexpr const wchar_t* kUnzipPercent = L"解压中%.1f%%";

// Background of a row whose task runs.
constexpr UiColor kRunningRow = 0xFF2B2B2B;

// "2048 KB/S", "2.00 M/S" from KB/s.
std::wstring SpeedText(uint32_t kbPerSecond);
// now / total, 0 for a total of 0 or less, kept within 0..1.
double ProgressRatio(int64_t now, int64_t total);

// A progress post of a phase: speed, sizes, the percentage in the phase's
// format ("已下载%.1f%%", "校验中%.1f%%", "解压中%.1f%%"), the bar, and the
// cancel button tagged with the task's thread id.
void ShowPhase(CContainerUI* row, const DownloadChildren& at, const DownloadProgress& record, uint32_t speedKb,
               const wchar_t* percentFormat);
// A task that waits: the state and status labels both say `text`, the bar is
// 5 pixels wide. With threadId the cancel button is tagged with it and the
// download button hidden (a start); without, they stay as they are.
void ShowWaiting(CContainerUI* row, const DownloadChildren& at, const std::wstring& stateText,
                 const std::wstring& statusText, uint32_t threadId = 0);
// A task that failed: the download button back, the failure in the status label.
void ShowFailed(CContainerUI* row, const DownloadChildren& at, const std::wstring& statusText);
// A cancelled task or a reset row: idle again with the item's size.
void ShowCancelled(CContainerUI* row, const DownloadChildren& at, const std::wstring& sizeText);
// A finished task: the status label says `statusText`, the size label the
// item's size, the installed button shows.
void ShowFinished(CContainerUI* row, const DownloadChildren& at, const std::wstring& sizeText,
                  const std::wstring& statusText);

// The child of a row at a position, or null.
CControlUI* ChildAt(CContainerUI* row, int index);

// The tasks the main window keeps per row key, each with the thread id of
// its worker and whether the user cancelled it. A cancel marks the task of
// the button's thread id; a progress post that shows the task running
// unmarks it (a cancel before the task registered did not stop it).
template <class Tasks>
void MarkTaskCancelled(Tasks& tasks, const std::wstring& key, uint32_t threadId, bool cancelled) {
    auto task = tasks.find(key);
    if (task != tasks.end() && task->second.threadId == threadId) task->second.cancelled = cancelled;
}
template <class Tasks>
bool IsTaskCancelled(const Tasks& tasks, const std::wstring& key) {
    auto task = tasks.find(key);
    return task != tasks.end() && task->second.cancelled;
}

// Whether a progress post may show its task running on the row. Not the
// post that went out with the cancel, nor one already on its way when the
// user cancelled (its worker has stopped, or is stopping); a task the
// cancel missed (it had not registered yet) runs on, and shows so again.
template <class Tasks>
bool TakesProgress(Tasks& tasks, const DownloadProgress& record) {
    if (!record.keep_going) return false;
    if (IsTaskCancelled(tasks, record.key) && !g_Data.IsDownloadGoing(record.thread_id)) return false;
    MarkTaskCancelled(tasks, record.key, record.thread_id, false);
    return true;
}

} // namespace rows
