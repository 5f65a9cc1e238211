// The frame that every web-service worker runs through: the call with its one
// fallback try, the reading of the envelope, and the failure tail.
#include <exception>

#include "api/ThreadFuncFrame.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

FailureCall Failure(const std::wstring& text) { return {std::make_unique<std::wstring>(text)}; }

FailureCall FailureTail(const std::string& answer, const std::wstring& text, const std::wstring& logSource,
                        int logLine) {
    if (!platform::StopRequestedOnThisThread()) g_Log.WriteLog(logSource, logLine, Utf8ToWide(answer));
    return Failure(text);
}

Reply ReadReply(std::string answer) {
    Reply reply;
    reply.answer = std::move(answer);
    if (!ParseAnswer(reply.answer, reply.root)) return reply;
    try {
        reply.code = EnvelopeCode(reply.root);
        if (reply.code == kCodeSuccess) {
            reply.kind = Reply::Kind::Accepted;
        } else {
            reply.message = Utf8ToWide(EnvelopeMessage(reply.root));
            reply.kind = Reply::Kind::Refused;
        }
    } catch (const std::exception&) {
        // Not an object, or a `message` that is no text: unreadable as a whole.
        reply.kind = Reply::Kind::Unreadable;
        reply.message.clear();
    }
    return reply;
}

Reply Send(const std::string& path, const std::string& body, const std::wstring& logSource, int logLine) {
    return ReadReply(SendWithFallback(path, body, logSource.c_str(), logLine));
}

std::string ReplyData(const Reply& reply) { return DecryptResponseData(EnvelopeData(reply.root)); }

Reply Request(const std::string& path, RequestFields fields, const std::wstring& logSource, int logLine) {
    return Send(path, BuildSignedBody(std::move(fields)), logSource, logLine);
}

} // namespace threadfunc
