#pragma once
// The paid-item workers: the payment order, its state, and the deduction of
// one bought download. Started like every worker (api/ThreadFunc.h), each
// posts exactly one call to the registered window of its class; every heap
// object in it belongs to the handler.
#include <cstdint>
#include <deque>
#include <memory>

#include "api/ThreadFuncFrame.h"
#include "core/Records.h"

namespace threadfunc {

Outcome<std::unique_ptr<std::deque<PayOrderResult>>, std::unique_ptr<PayOrder>> RunCreatePayOrder(
    const PayOrder& order);
// Its failure call carries the order number asked about.
using QueryOutcome = Outcome<std::unique_ptr<OrderQueryResult>, std::unique_ptr<WideText>, std::unique_ptr<WideText>>;
QueryOutcome RunQueryPayOrder(const WideText& orderNumber);
Outcome<std::unique_ptr<DownloadDeduction>> RunDeductDownloads(const DownloadDeduction& deduction);

inline constexpr const wchar_t* kPayOrderFailed = L"获取支付订单失败！";
inline constexpr const wchar_t* kDeductFailed = L"扣除下载次数失败！";

} // namespace threadfunc

// Opens a payment order ("/Box/Order/pay", charge_type "2"). Start value:
// heap PayOrder (pay_type "1" Alipay or "2" WeChat, type "1" plugin, "2"
// game, "3" accelerator, parallelism_id the item's id). Success:
// Wnd::OnPayOrderCreated(std::deque<PayOrderResult>* with the one result,
// PayOrder* copy). Failure: Wnd::OnPayOrderFailed(0, std::wstring* text): the
// service's message, or "获取支付订单失败！" for an answer or a payload that
// cannot be read (so the payment window never waits for nothing).
template <class Wnd>
void ThreadCreatePayOrder(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunCreatePayOrder(TakeCopy<PayOrder>(param)),
                          &Wnd::OnPayOrderCreated, &Wnd::OnPayOrderFailed);
}

// Asks for an order's state ("/Box/Order/query"). Start value: heap WideText,
// the trade order number. Success: Wnd::OnOrderQueried(OrderQueryResult*,
// WideText* number). Every failure: Wnd::OnOrderQueryFailed(0, WideText*
// number); nothing is shown or logged, the window polls again.
template <class Wnd>
void ThreadQueryPayOrder(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunQueryPayOrder(TakeCopy<WideText>(param)),
                          &Wnd::OnOrderQueried, &Wnd::OnOrderQueryFailed);
}

// Counts one bought download off ("/Box/Game/deductingDownloads"). Start
// value: heap DownloadDeduction (type "1" plugin, "2" game, "3" accelerator;
// parallelism_id; the item's record of that kind). Success:
// Wnd::OnDownloadsDeducted(DownloadDeduction* copy, 0). Failure:
// Wnd::OnDeductDownloadsFailed(0, std::wstring*): the service's message, or
// "扣除下载次数失败！".
template <class Wnd>
void ThreadDeductDownloads(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunDeductDownloads(TakeCopy<DownloadDeduction>(param)),
                          &Wnd::OnDownloadsDeducted, &Wnd::OnDeductDownloadsFailed);
}
