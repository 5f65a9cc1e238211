/*
 * Runs a payment from order to settlement as a chain of worker calls and timers. StartOrder hands
 * a request to a worker; the answer draws the QR code, stores the order number and the seconds
 * left in the msg_pay label, and starts the countdown and the poll. A poll starts a query, whose
 * answer either sets the next poll or ends the wait. Orders can overlap, so a query's answer
 * counts only if its number is still the one in the label.
 */
#include "ui/PayWnd.h"

#include <cwchar>
#include <deque>
#include <memory>

#include "api/ThreadFuncOrder.h"
#include "core/Globals.h"
#include "core/QrEncoder.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "uikit/Anim.h"
#include "uikit/Button.h"
#include "uikit/ControlTag.h"

namespace {

std::wstring SecondsText(int seconds) {
    wchar_t text[64];
    std::swprintf(text, 64, L"请在%d秒内完成支付", seconds);
    return text;
}

} // namespace

// payTimesOut may be null; otherwise it must stay valid as long as the window, since it is written
// when a query reports the payment.
CPayWnd::CPayWnd(std::wstring itemType, std::wstring itemId, int* payTimesOut)
    : CDialogFrame(L"pay.xml", HitTest::ButtonOrOptionIsClient),
      itemType(std::move(itemType)),
      itemId(std::move(itemId)),
      payTimesOut(payTimesOut) {
    WorkerTarget<CPayWnd>::Set(this);
}

CPayWnd::~CPayWnd() {
    // No result may reach the window once it starts going away.
    RevokePosts();
    m_threads.TerminateAll();
    // Cleared last, after the threads that post to this target were told to end.
    WorkerTarget<CPayWnd>::Clear(this);
}

std::wstring CPayWnd::QrPicturePath() { return g_AppPath + L"cache/PayCode.png"; }

void CPayWnd::InitWindow() {
    CDialogFrame::InitWindow();
    // No option was clicked for this first order, so there is no sender to pass.
    StartAlipayOrder(nullptr);
}

void CPayWnd::OnClick(const std::wstring& name, TNotifyUI& msg) {
    if (name == L"close_btn") {
        Close(paid ? 1 : 0);
    } else if (name == L"payprotocol_btn") {
        g_Data.OpenUrlWithToken(g_Data.GetPaymentProtocolUrl());
    } else if (name == L"zfbpay_btn") {
        StartAlipayOrder(msg.pSender);
    } else if (name == L"wechatpay_btn") {
        StartWechatOrder(msg.pSender);
    } else if (name == L"wait_flush") {
        // A new order of the method the options show.
        for (const wchar_t* option : {L"zfbpay_btn", L"wechatpay_btn"}) {
            auto* o = static_cast<COptionUI*>(Control(option)->GetInterface(L"Option"));
            if (!o || !o->IsSelected()) continue;
            // The wstring makes this a comparison of texts; two bare literals would be compared by
            // address.
            StartOrder(option == std::wstring(L"zfbpay_btn") ? L"1" : L"2", o);
            break;
        }
    }
}

void CPayWnd::OnNotify(TNotifyUI& msg) {
    if (msg.sType != L"timer" || !msg.pSender || msg.pSender->GetName() != L"msg_pay") return;
    CControlUI* label = msg.pSender;
    switch (static_cast<unsigned>(msg.wParam)) {
    case kCountdownTimer: {
        // The tag is the clock: 120 becomes 119 at the first tick, and the tick that takes 1 to 0
        // ends the order's time.
        const intptr_t left = label->GetTag() - 1;
        label->SetTag(left);
        if (left < 1) {
            // The order expired: the refresh button offers a new one. The
            // poll goes on, so that a late payment still counts.
            SetMessage(L"");
            m_pm.KillTimer(label, kCountdownTimer);
            ShowSquare(L"wait_flush");
        } else {
            SetMessage(SecondsText(static_cast<int>(left)));
        }
        break;
    }
    case kPollTimer:
        // The timer is stopped first, so the poll is a single shot and a slow service does not
        // pile up queries; the answer sets the next one. The order number goes along so that the
        // answer can be matched with the label.
        m_pm.KillTimer(label, kPollTimer);
        m_threads.StartThread(&ThreadQueryPayOrder<CPayWnd>, std::make_unique<WideText>(WideText{label->GetUserData()}));
        break;
    case kCloseTimer:
        m_pm.KillTimer(label, kCloseTimer);
        Close(1);
        break;
    default: break;
    }
}

void CPayWnd::StartAlipayOrder(CControlUI* sender) { StartOrder(L"1", sender); }

void CPayWnd::StartWechatOrder(CControlUI* sender) { StartOrder(L"2", sender); }

// Only the countdown stops here. The label keeps the previous order's number and any poll already
// set until the new order arrives, so a payment made with the old code in the meantime can still
// be noticed.
void CPayWnd::StartOrder(const wchar_t* payType, CControlUI* sender) {
    ShowSquare(L"wait_gif");
    if (auto* wait = static_cast<CApngAnimUI*>(Control(L"wait_gif")->GetInterface(L"ApngAnim")))
        wait->SetApngImage(L"img/rqwaitsmaller.png");
    m_pm.KillTimer(Control(L"msg_pay"), kCountdownTimer);
    SetMessage(L"");
    // An order still asked for is not called off: each answer is handled as it comes.
    auto order = std::make_unique<PayOrder>();
    order->pay_type = payType;
    order->type = itemType;
    order->parallelism_id = itemId;
    order->sender = TagOf(sender);
    m_threads.StartThread(&ThreadCreatePayOrder<CPayWnd>, std::move(order));
}

// A null name hides all three pictures.
void CPayWnd::ShowSquare(const wchar_t* name) {
    for (const wchar_t* square : {L"paycode_ctl", L"wait_gif", L"wait_flush"})
        Control(square)->SetVisible(name && std::wstring(name) == square);
}

void CPayWnd::SetMessage(const std::wstring& text) { Control(L"msg_pay")->SetText(text); }

void CPayWnd::OnPayOrderCreated(std::unique_ptr<std::deque<PayOrderResult>> resultsArg, std::unique_ptr<PayOrder> orderArg) {
    std::unique_ptr<std::deque<PayOrderResult>> results = std::move(resultsArg);
    std::unique_ptr<PayOrder> order = std::move(orderArg);
    CControlUI* code = Control(L"paycode_ctl");
    if (!results || results->empty()) {
        code->SetBkImage(L"");
        return;
    }
    ShowSquare(L"paycode_ctl");
    // Only the first result is used, even if the service sends several.
    const PayOrderResult& result = results->front();
    Control(L"price_lab")->SetText(L"¥" + result.pay_amount);

    const std::wstring picture = QrPicturePath();
    CreateDirectories(GetFolderPart(picture));
    CQrEncoder qr;
    if (!qr.EncodeData(CQrEncoder::kLevelH, 10, true, -1, result.qrcode.c_str(), 0, picture)) {
        ShowMessageBox(this, L"解码失败", L"支付二维码解码失败", 1, L"我知道了", L"取消");
        return;
    }
    // The file is rewritten for every order: the cached picture must go.
    m_pm.RemoveImage(picture);
    code->SetBkImage(L"");
    code->SetBkImage(picture);

    CControlUI* label = Control(L"msg_pay");
    const int seconds = jsonread::AtoiText(result.pay_times);
    // Timers of an earlier order may still be running; stopping both gives the new order a full
    // first interval.
    m_pm.KillTimer(label, kCountdownTimer);
    m_pm.KillTimer(label, kPollTimer);
    // A pay_times of "120" means 120 ticks of 993 ms, so the refresh button comes after about 119
    // seconds.
    label->SetTag(seconds);
    SetMessage(SecondsText(seconds));
    m_pm.SetTimer(label, kCountdownTimer, kCountdownMs);
    // The poll reads the number from here, so it must be in place before the timer fires. From now
    // on answers about an earlier order no longer match and are dropped.
    label->SetUserData(result.trade_order_no);
    m_pm.SetTimer(label, kPollTimer, kPollMs);

    // The options show the method of the code on screen.
    if (auto* sender = FromTag<CControlUI>(order ? order->sender : 0))
        if (auto* option = static_cast<COptionUI*>(sender->GetInterface(L"Option"))) option->Selected(true, true);
}

void CPayWnd::OnPayOrderFailed(intptr_t, std::unique_ptr<std::wstring> textArg) {
    std::unique_ptr<std::wstring> text = std::move(textArg);
    // Set before the message box, so that the window behind it already offers a new order.
    ShowSquare(L"wait_flush");
    SetMessage(L"支付订单获取失败");
    ShowMessageBox(this, L"支付订单获取失败", text ? *text : std::wstring(), 1, L"我知道了", L"取消");
}

// Sets the next poll only while the countdown has time left. Once the tag is 0, a poll already set
// or a query under way still gets its answer handled, but an unpaid answer then ends the polling.
void CPayWnd::PollAgain() {
    CControlUI* label = Control(L"msg_pay");
    if (label->GetTag() != 0) m_pm.SetTimer(label, kPollTimer, kPollMs);
}

void CPayWnd::OnOrderQueried(std::unique_ptr<OrderQueryResult> resultArg, std::unique_ptr<WideText> askedArg) {
    std::unique_ptr<OrderQueryResult> result = std::move(resultArg);
    std::unique_ptr<WideText> asked = std::move(askedArg);
    CControlUI* label = Control(L"msg_pay");
    // An answer about an order that is no longer on screen.
    if (!result || !asked || label->GetUserData() != asked->text) return;
    const std::wstring& state = result->trade_state;
    // Not paid yet: the countdown and its message go on untouched.
    if (state == L"NOTPAY") {
        PollAgain();
        return;
    }
    // A state other than NOTPAY ends the countdown. The tag keeps its last value, since only the
    // countdown tick and a new order change it.
    m_pm.KillTimer(label, kCountdownTimer);
    SetMessage(L"");
    if (state == L"SUCCESS") {
        if (payTimesOut) *payTimesOut = result->residue_time;
        paid = true;
        ShowSquare(L"wait_gif");
        // The control of the waiting picture is reused for the success picture; StartOrder puts
        // the waiting one back.
        if (auto* wait = static_cast<CApngAnimUI*>(Control(L"wait_gif")->GetInterface(L"ApngAnim")))
            wait->SetApngImage(L"img/paysuccess.png");
        SetMessage(L"支付成功，页面将于2秒后自动退出。");
        m_pm.SetTimer(label, kCloseTimer, kCloseMs);
    } else if (state == L"REFUND") {
        SetMessage(L"转入退款");
    } else if (state == L"CLOSED" || state == L"REVOKED") {
        ShowSquare(L"wait_flush");
        SetMessage(state == L"CLOSED" ? L"支付已关闭" : L"支付已撤销");
    } else if (state == L"USERPAYING") {
        SetMessage(L"支付中请稍候...");
        // Set directly rather than through PollAgain: a payment under way is followed even when
        // the tag has already reached 0.
        m_pm.SetTimer(label, kPollTimer, kPollMs);
    } else if (state == L"PAYERROR") {
        ShowSquare(L"wait_flush");
        SetMessage(L"支付失败，" + result->return_msg);
    }
}

void CPayWnd::OnOrderQueryFailed(intptr_t, std::unique_ptr<WideText> askedArg) {
    std::unique_ptr<WideText> asked = std::move(askedArg);
    // A failed query tells nothing about the payment, so the same order is asked about again after
    // kPollMs, as long as its time runs. A failure about an earlier order is ignored, because the
    // current one has its own poll.
    if (asked && Control(L"msg_pay")->GetUserData() == asked->text) PollAgain();
}
