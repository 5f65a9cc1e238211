#pragma once
// Endings that many catalogue workers share (used by api/ThreadFunc*.cpp only).
#include <exception>
#include <memory>
#include <string>

#include "api/ThreadFuncCatalog.h"
#include "api/ThreadFuncFrame.h"
#include "core/Data.h"

namespace threadfunc {

// The deciphered payload parsed into value: false when it is empty or not
// JSON. Raises when `data` cannot be deciphered.
bool ParsePayload(const Reply& reply, Json::Value& value);

// The pass-through ending: a refusal posts its message; an accepted answer
// posts (heap copy of the parameter, heap `read(deciphered payload)`);
// anything else is the failure tail with the worker's fixed text, logged
// under the worker's own place.
template <class Param, class Payload, class Read>
Outcome<std::unique_ptr<Param>, std::unique_ptr<Payload>> Through(const Reply& reply, const Param& param, Read read,
                                                                 const wchar_t* fixedText,
                                                                 const std::wstring& logSource, int logLine) {
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            return Success(std::make_unique<Param>(param), std::make_unique<Payload>(read(ReplyData(reply))));
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, fixedText, logSource, logLine);
}

// The payload handed on as a heap std::string, possibly empty.
template <class Param>
PassThroughOutcome<Param> PassThrough(const Reply& reply, const Param& param, const wchar_t* fixedText,
                                      const std::wstring& logSource, int logLine) {
    return Through<Param, std::string>(reply, param, [](std::string data) { return data; }, fixedText, logSource,
                                       logLine);
}

// The payload read into the records of a list over `blank`, here on the
// worker.
template <class Param, class T>
ListOutcome<Param, T> ListThrough(const Reply& reply, const Param& param, const T& blank, const wchar_t* fixedText,
                                  const std::wstring& logSource, int logLine) {
    return Through<Param, ListAnswer<T>>(
        reply, param, [&blank](const std::string& data) { return ReadListAnswer(data, blank); }, fixedText,
        logSource, logLine);
}

} // namespace threadfunc
