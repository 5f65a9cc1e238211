#pragma once
// The shape every web-service worker shares: how it takes its parameter,
// sends its call, reads the answer, and hands one call to its window.
//
// A worker is split in two. The part that talks to the service returns an
// Outcome (which handler, with which two arguments) and knows nothing of
// windows; the thin template in api/ThreadFunc.h takes the start value and
// posts the Outcome to the window class it was instantiated for.
#include <atomic>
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

// One argument of a posted call: a plain integer, or a heap object that
// belongs to the handler once the call runs (freed here when it never gets
// that far).
class PostValue {
public:
    using Free = void (*)(intptr_t);

    PostValue() = default;
    PostValue(intptr_t value) : m_value(value) {}  // NOLINT: implicit by design
    template <class A>
    PostValue(std::unique_ptr<A> object)  // NOLINT
        : m_value(reinterpret_cast<intptr_t>(object.release())),
          m_free([](intptr_t v) { delete reinterpret_cast<A*>(v); }) {}
    PostValue(PostValue&& other) noexcept { *this = std::move(other); }
    PostValue& operator=(PostValue&& other) noexcept {
        if (this != &other) {
            Reset();
            m_value = std::exchange(other.m_value, 0);
            m_free = std::exchange(other.m_free, nullptr);
        }
        return *this;
    }
    PostValue(const PostValue&) = delete;
    PostValue& operator=(const PostValue&) = delete;
    ~PostValue() { Reset(); }

    intptr_t Value() const { return m_value; }
    // Gives up ownership: the value and the function that frees it (null for
    // a plain integer).
    std::pair<intptr_t, Free> Release() {
        return {std::exchange(m_value, 0), std::exchange(m_free, nullptr)};
    }

private:
    void Reset() {
        if (m_free && m_value) m_free(m_value);
        m_value = 0;
        m_free = nullptr;
    }

    intptr_t m_value = 0;
    Free m_free = nullptr;
};

// What one run of a worker hands its window: the success call, the failure
// call, or (where a worker says so) nothing.
struct Outcome {
    enum class Call { None, Success, Failure };
    Call call = Call::None;
    PostValue first;
    PostValue second;
};

Outcome Success(PostValue first = {}, PostValue second = {});
// The failure call (0, heap std::wstring with the text).
Outcome Failure(const std::wstring& text);
// The failure tail: logs the answer as it came under the given place, then
// the failure call with the worker's fixed text. A worker that was asked to
// stop logs nothing (its answer is only the cut-short call).
Outcome FailureTail(const std::string& answer, const std::wstring& text, const std::wstring& logSource,
                    int logLine);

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

// Hands the outcome to the registered window of class Wnd: onSuccess or
// onFailure with its two arguments. Dropped (arguments freed) when the
// outcome posts nothing, when no window is registered, or when the worker
// was asked to stop because its window is going away.
// The queued call of an outcome: a handler of the two-integer form and its
// two values, whose owned objects the call frees when it never runs.
template <class Wnd>
class OutcomeCall final : public CMsgDispatch<Wnd>::QueuedCall {
public:
    OutcomeCall(typename CMsgDispatch<Wnd>::Handler handler, PostValue first, PostValue second)
        : m_handler(handler), m_first(std::move(first)), m_second(std::move(second)) {}
    void Run(Wnd& window) override {
        const intptr_t first = m_first.Release().first;
        const intptr_t second = m_second.Release().first;
        (window.*m_handler)(first, second);
    }

private:
    typename CMsgDispatch<Wnd>::Handler m_handler;
    PostValue m_first, m_second;
};

template <class Wnd>
void Post(Outcome outcome, typename CMsgDispatch<Wnd>::Handler onSuccess,
          typename CMsgDispatch<Wnd>::Handler onFailure) {
    if (outcome.call == Outcome::Call::None || platform::StopRequestedOnThisThread()) return;
    Wnd* window = WorkerTarget<Wnd>::Get();
    if (!window) return;
    static_cast<CMsgDispatch<Wnd>&>(*window).PushCall(std::make_unique<OutcomeCall<Wnd>>(
        outcome.call == Outcome::Call::Success ? onSuccess : onFailure, std::move(outcome.first),
        std::move(outcome.second)));
}

} // namespace threadfunc

// The calling place, as log lines name it. Every worker's entries carry the
// one source name ".\ThreadFunc", whichever file of api/ holds the worker, so
// that the log reads the same however the workers are spread; the line is
// the worker's own.
#define THREADFUNC_HERE std::wstring(L".\\ThreadFunc"), __LINE__
