/*
 * Deciphers an answer's data and parses it, stopping early when empty.
 */
#include "api/ThreadFuncReply.h"

namespace threadfunc {

bool ParsePayload(const Reply& reply, Json::Value& value) {
    std::string data = ReplyData(reply);
    return !data.empty() && ParseAnswer(data, value);
}

} // namespace threadfunc
