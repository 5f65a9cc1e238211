// The frame that every web-service worker runs through: the call with its one
// fallback try, the reading of the envelope, and the failure tail.
#include <atomic>
#include <exception>

#include "api/ThreadFuncFrame.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

namespace {

// "host:port" of an address.
std::wstring HostOf(const std::string& address) {
    size_t start = address.find("://");
    // An address without a scheme is read from its first character.
    start = start == std::string::npos ? 0 : start + 3;
    return Utf8ToWide(address.substr(start, address.find('/', start) - start));
}

// What went wrong with the try that counted, as the second line of a
// failure's text: "" when the service answered as it should.
std::wstring Cause(const SendResult& sent) {
    // The network is checked before the status, so a failed connection is told by its curl code
    // whatever status is recorded. Codes not singled out below keep the general wording.
    if (CHttpClient::IsNetworkFailure(sent.curlCode)) {
        const wchar_t* why = L"连接被拒绝或无法到达";
        if (sent.curlCode == CURLE_COULDNT_RESOLVE_HOST || sent.curlCode == CURLE_COULDNT_RESOLVE_PROXY)
            why = L"域名无法解析";
        else if (sent.curlCode == CURLE_OPERATION_TIMEDOUT)
            why = L"连接超时";
        return L"无法连接服务器 " + HostOf(sent.address) + L"（" + why + L"）";
    }
    if (sent.status != 0 && (sent.status < 200 || sent.status > 300))
        return L"服务器返回 HTTP " + std::to_wstring(sent.status) + L"，请稍后重试";
    return {};
}

std::atomic<size_t> g_callsInFlight{0};

} // namespace

size_t CallsInFlight() { return g_callsInFlight.load(); }

FailureCall Failure(const std::wstring& text) { return {std::make_unique<std::wstring>(text)}; }

// Works on the prefix because FailureTail puts the network text first; the one-line form keeps
// that line whole.
bool IsNetworkFailure(const std::wstring& failureText) { return failureText.starts_with(kNetworkFailedText); }

FailureCall FailureTail(const Reply& reply, const std::wstring& text, const std::wstring& logSource, int logLine) {
    if (!platform::StopRequestedOnThisThread()) g_Log.WriteLog(logSource, logLine, Utf8ToWide(reply.answer));
    const std::wstring cause = Cause(reply.sent);
    if (cause.empty()) return Failure(text);
    // The brackets make a std::wstring first; two plain character arrays cannot be added.
    if (CHttpClient::IsNetworkFailure(reply.sent.curlCode)) return Failure(kNetworkFailedText + (L"\n" + cause));
    return Failure(text + L"\n" + cause);
}

FailureCall OneLineFailureTail(const Reply& reply, const std::wstring& text, const std::wstring& logSource,
                               int logLine) {
    FailureCall call = FailureTail(reply, text, logSource, logLine);
    // Without a line break find gives npos and substr keeps the whole text.
    if (call.text) *call.text = call.text->substr(0, call.text->find(L'\n'));
    return call;
}

Reply ReadReply(std::string answer) {
    Reply reply;
    reply.answer = std::move(answer);
    // Parses the member, since the parameter has been moved from. On failure the kind is still
    // Unreadable, and the answer is kept for the log.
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
        // The code may keep the value already read, so callers must go by kind.
        reply.message.clear();
    }
    return reply;
}

Reply Send(const std::string& path, const std::string& body, const std::wstring& logSource, int logLine) {
    SendResult sent;
    std::string answer;
    {
        // The guard below takes the count back when the block ends, even if the send raises. The
        // block closes before the answer is read, so parsing is not counted as waiting.
        ++g_callsInFlight;
        struct Answered {
            ~Answered() { --g_callsInFlight; }
        } answered;
        answer = SendWithFallback(path, body, logSource.c_str(), logLine, &sent);
    }
    Reply reply = ReadReply(std::move(answer));
    // Set after ReadReply, which builds a new Reply and knows only the text; Cause depends on this
    // member.
    reply.sent = std::move(sent);
    return reply;
}

// Nothing is kept: each call deciphers the data again.
std::string ReplyData(const Reply& reply) { return DecryptResponseData(EnvelopeData(reply.root)); }

Reply Request(const std::string& path, RequestFields fields, const std::wstring& logSource, int logLine) {
    return Send(path, BuildSignedBody(std::move(fields)), logSource, logLine);
}

} // namespace threadfunc
