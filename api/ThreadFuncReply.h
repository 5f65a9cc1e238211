#pragma once
// Endings that many catalogue workers share (used by api/ThreadFunc*.cpp only).
#include <exception>
#include <memory>
#include <string>

#include "api/ThreadFuncCatalog.h"
#include "api/ThreadFuncFrame.h"

namespace threadfunc {

// The deciphered payload parsed into value: false when it is empty or not
// JSON. Raises when `data` cannot be deciphered.
bool ParsePayload(const Reply& reply, Json::Value& value);

// The pass-through ending: a refusal posts its message; an accepted answer
// posts (heap copy of the parameter, heap std::string with the deciphered
// payload, possibly empty); anything else is the failure tail with the
// worker's fixed text, logged under the worker's own place.
template <class Param>
PassThroughOutcome<Param> PassThrough(const Reply& reply, const Param& param, const wchar_t* fixedText, const std::wstring& logSource,
                    int logLine) {
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            return Success(std::make_unique<Param>(param), std::make_unique<std::string>(ReplyData(reply)));
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply.answer, fixedText, logSource, logLine);
}

} // namespace threadfunc
