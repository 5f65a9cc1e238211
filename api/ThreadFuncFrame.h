#pragma once
// The shape every web-service worker shares: how it takes its parameter,
// sends its call, reads the answer, and hands one call to its window.
//
// A worker is split in two. The part that talks to the service returns an
// Outcome (which handler, with which two arguments, of the types the
// handlers take) and knows nothing of windows; the thin template in api/ThreadFunc.h takes the start value and
// posts the Outcome to the window class it was instantiated for.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/Data.h"
#include "core/MsgDispatch.h"
#include "core/WorkerTarget.h"
#include "core/WriteLogFile.h"
#include "platform/StopToken.h"

namespace threadfunc {

// The arguments of a success call, as a worker returns them (Success).
template <class First, class Second>
struct SuccessCall {
    First first;
    Second second;
};
template <class First = int, class Second = int>
SuccessCall<std::decay_t<First>, std::decay_t<Second>> Success(First&& first = 0, Second&& second = 0) {
    return {std::forward<First>(first), std::forward<Second>(second)};
}

// The failure call (0, text): the text, null where a worker posts none.
struct FailureCall {
    std::unique_ptr<std::wstring> text;
};
FailureCall Failure(const std::wstring& text);
// The first line of every failure that the network caused; the second says
// what could not be reached and why.
inline constexpr wchar_t kNetworkFailedText[] = L"网络连接失败，请检查网络后重试";
// Whether a failure's text is one of those: the call may work once the
// network is back.
bool IsNetworkFailure(const std::wstring& failureText);

// How many calls to the web service wait for their answer right now, on
// every worker.
size_t CallsInFlight();

struct Reply;
// The failure tail: logs the answer as it came under the given place, then
// the failure call. Its text is the worker's fixed text, and below it what
// the service answered when that was an HTTP error; when the network failed,
// it says so in place of the fixed text. A worker that was asked to stop
// logs nothing (its answer is only the cut-short call).
FailureCall FailureTail(const Reply& reply, const std::wstring& text, const std::wstring& logSource, int logLine);
// The same for a text shown on one line (the login window's message): the
// network's first line alone, or the fixed text.
FailureCall OneLineFailureTail(const Reply& reply, const std::wstring& text, const std::wstring& logSource,
                               int logLine);

// What one run of a worker hands its window: the success call with its two
// arguments, the failure call (0, failure), or (where a worker says so)
// nothing. The types are those of the handlers' parameters: a plain
// integer, or an owned heap object.
template <class First = intptr_t, class Second = intptr_t, class Fail = std::unique_ptr<std::wstring>>
struct Outcome {
    enum class Call { None, Success, Failure };
    Call call = Call::None;
    First first{};
    Second second{};
    Fail failure{};
    intptr_t failureFirst = 0;  // the failure call's first argument

    Outcome() = default;
    template <class A, class B>
        requires std::constructible_from<First, A&&> && std::constructible_from<Second, B&&>
    Outcome(SuccessCall<A, B> success)  // NOLINT: implicit by design
        : call(Call::Success), first(std::move(success.first)), second(std::move(success.second)) {}
    Outcome(FailureCall failureCall)  // NOLINT: implicit by design
        requires std::same_as<Fail, std::unique_ptr<std::wstring>>
        : call(Call::Failure), failure(std::move(failureCall.text)) {}
};

// The answer of one call, read as far as the envelope.
struct Reply {
    enum class Kind {
        Unreadable,  // not JSON, not an object, or a member that cannot be read
        Refused,     // `code` other than 10001
        Accepted,    // `code` 10001
    };
    Kind kind = Kind::Unreadable;
    int code = 0;
    std::wstring message;  // Refused: the service's `message` ("" when absent)
    Json::Value root;      // the envelope
    std::string answer;    // the answer text that counted, for the failure tail's log line
    SendResult sent;       // how the try that counted went
};

// The deciphered `data` of an accepted answer ("" when absent or empty).
// Raises JsonReadError or PayloadError when it cannot be read, for the
// worker's failure tail; workers that do not look at `data` never ask.
std::string ReplyData(const Reply& reply);

// Reads the envelope of an answer text: `code` and, of a refused answer,
// `message`. Nothing that the answer holds raises out of here.
Reply ReadReply(std::string answer);

// Sends a signed body to the API host + path with the header block; a
// failed first try is logged under logSource/logLine (not at all when
// logLine is 0) and repeated once on the fallback server. The answer is read
// as ReadReply reads it.
Reply Send(const std::string& path, const std::string& body, const std::wstring& logSource, int logLine);
// The same for fields that are signed here (a "ts" is added).
Reply Request(const std::string& path, RequestFields fields, const std::wstring& logSource, int logLine);

// Hands the outcome to the registered window of class Wnd: onSuccess with
// the success call's two arguments, or onFailure with (failureFirst, failure). Dropped
// (arguments freed) when the outcome posts nothing, when no window is
// registered, or when the worker was asked to stop because its window is
// going away.
template <class Wnd, class First, class Second, class Fail, class OnSuccess, class OnFailure>
void Post(Outcome<First, Second, Fail> outcome, OnSuccess onSuccess, OnFailure onFailure) {
    using Call = typename Outcome<First, Second, Fail>::Call;
    if (outcome.call == Call::Success)
        PostCall<Wnd>(onSuccess, std::move(outcome.first), std::move(outcome.second));
    else if (outcome.call == Call::Failure)
        PostCall<Wnd>(onFailure, outcome.failureFirst, std::move(outcome.failure));
}

} // namespace threadfunc

// The calling place, as log lines name it. Every worker's entries carry the
// one source name ".\ThreadFunc", whichever file of api/ holds the worker, so
// that the log reads the same however the workers are spread; the line is
// the worker's own.
#define THREADFUNC_HERE std::wstring(L".\\ThreadFunc"), __LINE__
