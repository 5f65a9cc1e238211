// The web request scheme: signed form bodies, the header block with the
// machine id, the transfer with its one fallback try, the answer envelope and
// the deciphering of its payload.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include <dirent.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <json/reader.h>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/Md5.h"
#include "core/ServiceConfig.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "core/Xxtea.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

// ---- Signed bodies ----------------------------------------------------------------------

namespace {

std::string JoinFields(const RequestFields& fields, bool forSignature) {
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty()) text += '&';
        text += name;
        text += '=';
        if (name == "ts") {
            text += value;
        } else {
            std::string encoded = UrlEncode(value);
            text += forSignature ? ChangeCaseA(false, encoded) : encoded;
        }
    }
    return text;
}

} // namespace

std::string BuildSignatureText(const RequestFields& fields) { return JoinFields(fields, true) + service::kSigningKey; }

std::string BuildSignedBody(RequestFields fields) {
    if (!fields.count("ts")) fields["ts"] = GetTimestamp();
    return JoinFields(fields, false) + "&sign=" + CMd5A().HashString(BuildSignatureText(fields));
}

// ---- Envelope and payload ---------------------------------------------------------------

bool IsSessionExpiredCode(int code) { return (code >= 10011 && code <= 10014) || code == 10016; }

bool ParseAnswer(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    root = Json::Value();
    return reader.parse(text, root, false);
}

int EnvelopeCode(const Json::Value& root) {
    if (!root.isObject()) throw JsonReadError("the answer is not an object");
    const Json::Value& code = root["code"];
    if (!code.isNumeric() || code.isBool() || !code.isConvertibleTo(Json::intValue)) return 0;
    return code.asInt();
}

std::string EnvelopeMessage(const Json::Value& root) { return jsonread::Text(root, "message"); }

std::string EnvelopeData(const Json::Value& root) { return jsonread::Text(root, "data"); }

std::string DecryptResponseData(const std::string& data) {
    if (data.empty()) return {};
    return DecryptResponsePayload(data);
}

std::string DecryptResponsePayload(const std::string& data) {
    std::string plain = DecryptFromBase64(data, service::kResponseKey);
    if (plain.size() < 10) throw PayloadError("the answer's payload is shorter than its prefix");
    return plain.substr(10);
}
