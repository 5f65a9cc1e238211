#pragma once
// Sells one paid catalogue item: asks the service for a payment order, shows
// its QR code with the price and a countdown, polls the order until it is
// settled, and closes itself two seconds after a payment with the number of
// bought downloads handed back. Close codes: 1 after a payment (also by the
// close button then), 0 otherwise; the window manager's close always 0.
//
// What the window keeps between calls lives in "msg_pay": its user data is
// the number of the order on screen, its tag the seconds left, and its three
// timers count down (4198), poll (4199) and close after a payment (4202).
// The order workers (api/ThreadFuncOrder.h) post to the one live window of
// this class.
#include <deque>
#include <memory>
#include <cstdint>
#include <string>

#include "core/Records.h"
#include "core/MsgDispatch.h"
#include "core/WindowMultiThreadManager.h"
#include "uikit/DialogFrame.h"

class CPayWnd : public CDialogFrame, public IDialogBuilderCallback, public CMsgDispatch<CPayWnd> {
public:
    static constexpr unsigned kCountdownTimer = 4198;
    static constexpr unsigned kCountdownMs = 993;
    static constexpr unsigned kPollTimer = 4199;
    static constexpr unsigned kPollMs = 5000;
    static constexpr unsigned kCloseTimer = 4202;
    static constexpr unsigned kCloseMs = 2000;

    // itemType: "1" plugin, "2" game, "3" accelerator; itemId its id;
    // payTimesOut receives the bought downloads after a payment.
    CPayWnd(std::wstring itemType, std::wstring itemId, int* payTimesOut);
    ~CPayWnd() override;

    std::wstring GetWindowClassName() const override { return L"CPayWnd"; }
    CControlUI* CreateControl(const std::wstring&) override { return nullptr; }

    // A new order paid with Alipay or WeChat; sender: the option clicked (or
    // none), selected once its code is on screen.
    void StartAlipayOrder(CControlUI* sender);
    void StartWechatOrder(CControlUI* sender);

    // Worker results (api/ThreadFuncOrder.h).
    void OnPayOrderCreated(std::unique_ptr<std::deque<PayOrderResult>> results, std::unique_ptr<PayOrder> order);
    void OnPayOrderFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnOrderQueried(std::unique_ptr<OrderQueryResult> result, std::unique_ptr<WideText> asked);
    void OnOrderQueryFailed(intptr_t, std::unique_ptr<WideText> asked);

    // The QR picture of the order on screen.
    static std::wstring QrPicturePath();

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    void OnNotify(TNotifyUI& msg) override;

private:
    void StartOrder(const wchar_t* payType, CControlUI* sender);
    // Which of the three pictures of the code's square is shown (or none).
    void ShowSquare(const wchar_t* name);
    void SetMessage(const std::wstring& text);
    void PollAgain();
    CControlUI* Control(const wchar_t* name) { return m_pm.FindControl(name); }

    std::wstring itemType;
    std::wstring itemId;
    int* payTimesOut;
    CWindowMultiThreadManager m_threads;
    bool paid = false;
};
