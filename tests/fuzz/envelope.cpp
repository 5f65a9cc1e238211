// Service answers as the workers read them: the envelope, the deciphering of
// `data` and the parse of the payload. The input is read twice: as an answer
// text, and as the plaintext payload of an accepted answer, so that the
// reading behind the cipher is reached as well.
#include <exception>

#include <json/writer.h>

#include "FuzzSupport.h"
#include "api/ThreadFuncReply.h"
#include "core/ServiceConfig.h"
#include "core/Xxtea.h"

namespace {

// What a worker does with an answer; every worker catches std::exception
// around the reading of its payload, nothing else.
void ReadAsWorker(const std::string& answer) {
    threadfunc::Reply reply = threadfunc::ReadReply(answer);
    FUZZ_CHECK(reply.answer == answer);
    if (reply.kind != threadfunc::Reply::Kind::Accepted) return;
    try {
        Json::Value payload;
        threadfunc::ParsePayload(reply, payload);
    } catch (const std::exception&) {
    }
}

std::string AcceptedAnswer(const std::string& payload) {
    Json::Value envelope(Json::objectValue);
    envelope["code"] = kCodeSuccess;
    envelope["message"] = "";
    // The service puts 10 characters before the payload.
    envelope["data"] = EncryptToBase64("0123456789" + payload, service::kResponseKey);
    return Json::FastWriter().write(envelope);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ReadAsWorker(input);

    const std::string answer = AcceptedAnswer(input);
    threadfunc::Reply reply = threadfunc::ReadReply(answer);
    FUZZ_CHECK(reply.kind == threadfunc::Reply::Kind::Accepted && reply.code == kCodeSuccess);
    // The payload comes back up to its first zero byte, whatever it holds.
    FUZZ_CHECK(threadfunc::ReplyData(reply) == input.substr(0, input.find('\0')));
    ReadAsWorker(answer);
    return 0;
}
