/*
 * Keeps the text of a message box in step with a pending retry. The text is rebuilt from the retry
 * object on a timer tick and after a click on the retry button, so the box holds no count of its
 * own that could drift from the real schedule.
 */
#include "ui/NetworkWaitWnd.h"

#include <chrono>

#include "platform/NetworkRetry.h"
#include "uikit/Control.h"

namespace {

constexpr unsigned kWaitTimer = 4301;
// Often enough that the seconds shown never lag the clock by a whole one.
constexpr unsigned kWaitTickMs = 250;

} // namespace

// The base is built before the members, so Text works on the parameters here. retry is kept by
// reference and must outlive the box.
CNetworkWaitWnd::CNetworkWaitWnd(const std::wstring& title, const std::wstring& failure,
                                 platform::NetworkRetry& retry)
    : CMsgBoxWnd(title, Text(failure, retry), 2, L"立即重试", L"我知道了"), failure(failure), retry(retry) {}

std::wstring CNetworkWaitWnd::Text(const std::wstring& failure, const platform::NetworkRetry& retry) {
    const auto left = retry.TimeLeft();
    // Nothing due: the calls are being asked again right now.
    if (!left) return failure + L"\n正在重试…";
    // Rounded up: 1200 ms left shows 2 and 1 ms still shows 1, so 0 does not appear while time is
    // left.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*left).count();
    return failure + L"\n" + std::to_wstring(seconds) + L"秒后自动重试";
}

void CNetworkWaitWnd::InitWindow() {
    CMsgBoxWnd::InitWindow();
    ShowWait();
    if (CControlUI* text = m_pm.FindControl(L"msgbox_text")) m_pm.SetTimer(text, kWaitTimer, kWaitTickMs);
}

void CNetworkWaitWnd::OnClick(const std::wstring& name, TNotifyUI& msg) {
    if (name != L"msgbox_ok") {
        CMsgBoxWnd::OnClick(name, msg);
        return;
    }
    // The base does not get this click. The text is refreshed at once instead of at the next tick.
    retry.RunNow();
    ShowWait();
}

void CNetworkWaitWnd::OnNotify(TNotifyUI& msg) {
    if (msg.sType == L"timer" && msg.wParam == kWaitTimer) ShowWait();
}

void CNetworkWaitWnd::ShowWait() {
    CControlUI* text = m_pm.FindControl(L"msgbox_text");
    if (!text) return;
    const std::wstring shown = Text(failure, retry);
    // With four ticks a second the text is mostly unchanged, so it is set only when it differs.
    if (text->GetText() != shown) text->SetText(shown);
}
