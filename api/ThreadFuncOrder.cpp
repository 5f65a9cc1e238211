// The paid-item workers: payment order, order state, deduction.
#include "api/ThreadFuncOrder.h"

#include <exception>

#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

namespace {

// The deciphered payload read into a record; false when it is empty, not
// JSON or not readable as the record.
template <class Record>
bool ReadPayload(const Reply& reply, Record& out) {
    // Undecipherable data raises in ParsePayload; turning that into false lets the workers treat
    // it like any other unreadable payload.
    try {
        Json::Value payload;
        // ParsePayload comes first: it returns false on empty or non-JSON data, so ReadRecord is
        // given a parsed value only.
        return ParsePayload(reply, payload) && ReadRecord(payload, out);
    } catch (const std::exception&) {
        return false;
    }
}

// Filled field by field, since this failure carries the order number instead of the message text
// that the other workers here hand to Failure.
QueryOutcome QueryFailure(const WideText& orderNumber) {
    QueryOutcome outcome;
    outcome.call = QueryOutcome::Call::Failure;
    outcome.failure = std::make_unique<WideText>(orderNumber);
    return outcome;
}

} // namespace

Outcome<std::unique_ptr<std::deque<PayOrderResult>>, std::unique_ptr<PayOrder>> RunCreatePayOrder(const PayOrder& order) {
    Reply reply = Request("/Box/Order/pay",
                          {{"charge_type", "2"},
                           {"parallelism_id", WideToUtf8(order.parallelism_id)},
                           {"pay_type", WideToUtf8(order.pay_type)},
                           {"token", g_Data.GetToken()},
                           {"type", WideToUtf8(order.type)}},
                          THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    // Starts with one blank element so that front() is valid to read into; a failed read drops the
    // whole deque, and nothing half-filled is posted.
    auto results = std::make_unique<std::deque<PayOrderResult>>(1);
    if (reply.kind == Reply::Kind::Accepted && ReadPayload(reply, results->front()))
        return Success(std::move(results), std::make_unique<PayOrder>(order));
    return FailureTail(reply, kPayOrderFailed, THREADFUNC_HERE);
}

QueryOutcome RunQueryPayOrder(const WideText& orderNumber) {
    Reply reply = Request("/Box/Order/query",
                          {{"token", g_Data.GetToken()}, {"trade_order_no", WideToUtf8(orderNumber.text)}},
                          THREADFUNC_HERE);
    auto result = std::make_unique<OrderQueryResult>();
    // A refusal has no branch of its own: its message is dropped and it ends in QueryFailure, as
    // an unreadable payload does.
    if (reply.kind == Reply::Kind::Accepted && ReadPayload(reply, *result))
        return Success(std::move(result), std::make_unique<WideText>(orderNumber));
    return QueryFailure(orderNumber);
}

Outcome<std::unique_ptr<DownloadDeduction>> RunDeductDownloads(const DownloadDeduction& deduction) {
    Reply reply = Request("/Box/Game/deductingDownloads",
                          {{"parallelism_id", WideToUtf8(deduction.parallelism_id)},
                           {"token", g_Data.GetToken()},
                           {"type", WideToUtf8(deduction.type)}},
                          THREADFUNC_HERE);
    // Acceptance alone settles it: the payload is not deciphered, and the handler gets a copy of
    // the request, which tells it what was counted off.
    if (reply.kind == Reply::Kind::Accepted) return Success(std::make_unique<DownloadDeduction>(deduction));
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    return FailureTail(reply, kDeductFailed, THREADFUNC_HERE);
}

} // namespace threadfunc
