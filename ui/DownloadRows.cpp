/*
 * Turns the state of a download into what a list row displays. Each state's function takes the row
 * and a table of child positions, fetches the children through ChildAt and sets their texts, their
 * visibility and the bar. Nothing is remembered here: what one call leaves in the controls stays
 * until a later call changes it. A null row or a missing child is skipped.
 */
#include "ui/DownloadRows.h"

#include <cstdio>

#include "ui/ListRows.h"

namespace rows {

namespace {

// In pixels. The ending states also set it on the bar they hide, so the width of the last
// percentage does not remain.
constexpr int kWaitingBarWidth = 5;

void Show(CControlUI* c, bool visible) {
    if (c) c->SetVisible(visible);
}

void SetText(CControlUI* c, const std::wstring& text) {
    if (c) c->SetText(text);
}

// The bar at the row's corner, `width` wide and as high as the row.
void SetBar(CContainerUI* row, const DownloadChildren& at, int width, bool visible) {
    CControlUI* bar = ChildAt(row, at.progress);
    if (!bar) return;
    bar->SetFloatPos({0, 0, width, row->GetFixedHeight()});
    bar->SetVisible(visible);
}

} // namespace

// Null for a null row or an index outside the row; Show and SetText accept that null, so callers
// pass the result on unchecked.
CControlUI* ChildAt(CContainerUI* row, int index) {
    return row && index >= 0 && index < row->GetCount() ? row->GetItemAt(index) : nullptr;
}

std::wstring SpeedText(uint32_t kbPerSecond) {
    wchar_t text[64];
    // The limit itself stays in KB: 2048 gives "2048 KB/S", 3072 gives 3072 / 1024 = "3.00 M/S".
    if (kbPerSecond > 2048) std::swprintf(text, 64, L"%.2f M/S", kbPerSecond / 1024.0);
    else std::swprintf(text, 64, L"%lu KB/S", static_cast<unsigned long>(kbPerSecond));
    return text;
}

double ProgressRatio(int64_t now, int64_t total) {
    if (total <= 0 || now <= 0) return 0.0;
    const double ratio = static_cast<double>(now) / static_cast<double>(total);
    // More bytes than the total, say 150 of 100, count as 1.0; otherwise ShowPhase would draw the
    // bar wider than the row.
    return ratio > 1.0 ? 1.0 : ratio;
}

void ShowPhase(CContainerUI* row, const DownloadChildren& at, const DownloadProgress& record, uint32_t speedKb,
               const wchar_t* percentFormat) {
    if (!row) return;
    const double ratio = ProgressRatio(record.now, record.total);
    row->SetBkColor(kRunningRow);
    CControlUI* state = ChildAt(row, at.state);
    SetText(state, SpeedText(speedKb));
    Show(state, true);
    CControlUI* size = ChildAt(row, at.size);
    SetText(size, SizeTextOfBytes(record.now) + L"/" + KnownSizeText(record.total));
    Show(size, true);
    wchar_t percent[64];
    // The only argument is one double, so the format must hold exactly one floating-point
    // conversion: ratio 0.256 with kTransferPercent gives "已下载25.6%".
    std::swprintf(percent, 64, percentFormat, ratio * 100.0);
    CControlUI* status = ChildAt(row, at.status);
    SetText(status, percent);
    Show(status, true);
    // The fraction of a pixel is dropped: a row 800 wide at ratio 0.256 gets a bar of 204.
    SetBar(row, at, static_cast<int>(row->GetFixedWidth() * ratio), true);
    Show(ChildAt(row, at.download), false);
    if (CControlUI* cancel = ChildAt(row, at.cancel)) {
        cancel->SetTag(record.thread_id);
        cancel->SetVisible(true);
    }
    Show(ChildAt(row, at.installed), false);
}

void ShowWaiting(CContainerUI* row, const DownloadChildren& at, const std::wstring& stateText,
                 const std::wstring& statusText, uint32_t threadId) {
    if (!row) return;
    row->SetBkColor(kRunningRow);
    CControlUI* state = ChildAt(row, at.state);
    SetText(state, stateText);
    Show(state, true);
    CControlUI* status = ChildAt(row, at.status);
    SetText(status, statusText);
    Show(status, true);
    SetBar(row, at, kWaitingBarWidth, true);
    CControlUI* cancel = ChildAt(row, at.cancel);
    if (threadId != 0) {
        Show(ChildAt(row, at.download), false);
        if (cancel) cancel->SetTag(threadId);
    }
    // Without a thread id the button is shown as well and keeps the tag it had.
    Show(cancel, true);
}

// Unlike ShowCancelled, this leaves the size label and the installed button untouched, so the size
// text of the last call stays.
void ShowFailed(CContainerUI* row, const DownloadChildren& at, const std::wstring& statusText) {
    if (!row) return;
    row->SetBkColor(0);
    CControlUI* state = ChildAt(row, at.state);
    // The label gets hidden, but its text is replaced too, so no old speed is left in it.
    SetText(state, L"等待");
    Show(state, false);
    CControlUI* status = ChildAt(row, at.status);
    SetText(status, statusText);
    Show(status, true);
    Show(ChildAt(row, at.download), true);
    SetBar(row, at, kWaitingBarWidth, false);
    Show(ChildAt(row, at.cancel), false);
}

void ShowCancelled(CContainerUI* row, const DownloadChildren& at, const std::wstring& sizeText) {
    if (!row) return;
    row->SetBkColor(0);
    CControlUI* state = ChildAt(row, at.state);
    Show(state, false);
    SetText(state, L"等待");
    SetText(ChildAt(row, at.size), sizeText);
    CControlUI* status = ChildAt(row, at.status);
    Show(status, false);
    SetText(status, L"已取消");
    Show(ChildAt(row, at.download), true);
    SetBar(row, at, kWaitingBarWidth, false);
    Show(ChildAt(row, at.cancel), false);
    Show(ChildAt(row, at.installed), false);
}

void ShowFinished(CContainerUI* row, const DownloadChildren& at, const std::wstring& sizeText,
                  const std::wstring& statusText) {
    if (!row) return;
    row->SetBkColor(0);
    CControlUI* state = ChildAt(row, at.state);
    Show(state, false);
    SetText(state, L"安装成功");
    CControlUI* size = ChildAt(row, at.size);
    SetText(size, sizeText);
    Show(size, true);
    CControlUI* status = ChildAt(row, at.status);
    SetText(status, statusText);
    Show(status, true);
    Show(ChildAt(row, at.download), false);
    SetBar(row, at, kWaitingBarWidth, false);
    Show(ChildAt(row, at.cancel), false);
    Show(ChildAt(row, at.installed), true);
}

} // namespace rows
