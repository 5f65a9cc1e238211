// The web request scheme: signed form bodies, the header block with the
// machine id, the transfer with its one fallback try, the answer envelope and
// the deciphering of its payload.
#include <chrono>
#include <exception>

#include <json/reader.h>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/ServiceConfig.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "core/Xxtea.h"
#include "platform/MachineTraits.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

// ---- Header block and machine id ------------------------------------------------------

std::string CData::BuildRequestHeaders() {
    // CRLF stands between the pieces, none after the last. CHttpClient cuts the block at CR, LF
    // and ";", so a value holding one of these would end its header line there.
    std::string block;
    // Appended piece by piece: no temporary strings to copy.
    block.append("Userid: ").append(GetUserId());
    block.append("\r\nClientuuid: ").append(GetClientUuid());
    block.append("\r\nCategoryid: ").append(service::kCategoryId);
    block.append("\r\nVersion: ").append(service::kClientVersion);
    block.append("\r\nLang: ").append(service::kLanguage);
    block.append("\r\nChannel: ").append(platform::ToUtf8(GetChannel()));
    return block;
}

int64_t CData::GetInstalledMemory() { return platform::MachineTraits::Memory().amount; }

// The text is hashed once per object, so later requests carry the same id. Changing the parts,
// their order or the dots would give the same machine another id.
std::string CData::GetClientUuid() {
    std::call_once(m_clientUuidOnce, [this] {
        // With the fixed text the id does not depend on the network card on these systems.
        std::string mac = IsWindows8OrLater() ? std::string("FF-FF-FF-FF-FF-FF") : GetMacAddress();
        std::string text = platform::MachineTraits::ComputerName() + "." + mac + "." +
                           std::to_string(platform::MachineTraits::ProcessorCount()) + "." +
                           std::to_string(GetInstalledMemory()) + "." + GetCpuId();
        m_clientUuid = CMd5A().HashString(text);
    });
    return m_clientUuid;
}

// ---- Signed bodies ----------------------------------------------------------------------

namespace {

// Serves both the body and the text to be signed, so names, order and separators agree. Only the
// case of the encoded values differs; ts goes in raw in both.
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

// ts is filled in before either join, so body and signature hold the same time; a ts given by the
// caller is kept. The key is hashed into the sign and does not itself enter the body.
std::string BuildSignedBody(RequestFields fields) {
    if (!fields.count("ts")) fields["ts"] = GetTimestamp();
    return JoinFields(fields, false) + "&sign=" + CMd5A().HashString(BuildSignatureText(fields));
}

// ---- Sending ------------------------------------------------------------------------------

std::string SendWithFallback(const std::string& path, const std::string& body, const wchar_t* logSource,
                             int logLine, SendResult* sent) {
    const std::string headers = g_Data.BuildRequestHeaders();
    CHttpClient client;
    client.Init(nullptr);
    client.SetPostFields(body);
    std::string answer;
    auto send = [&](const std::string& address) {
        // The prepared method keeps the POST body set above, so a second try sends the same bytes,
        // ts and sign included. After a failed transfer, answer holds the error text.
        long status = client.Request(address, CHttpClient::kMethodPrepared, answer, headers.c_str());
        if (sent) *sent = SendResult{status, client.LastResult(), address};
        return status;
    };
    long status = send(service::ApiBase() + path);
    // A failed connection has status 0 and comes here too; 300 itself still passes. The second
    // try's answer is returned whatever its status, error text included, so callers have to parse
    // it before use.
    if (status < 200 || status > 300 || answer.empty()) {
        // A worker whose window is going away gives the call up here.
        if (!platform::SleepOnThisThread(std::chrono::milliseconds(3000))) return {};
        if (logLine) g_Log.WriteLog(logSource, logLine, Utf8ToWide(answer));
        answer.clear();
        send(service::FallbackBase() + path);
    }
    client.Cleanup();
    return answer;
}

std::string CallService(const std::string& path, RequestFields fields, const wchar_t* logSource, int logLine) {
    return SendWithFallback(path, BuildSignedBody(std::move(fields)), logSource, logLine);
}

// ---- Envelope and payload ---------------------------------------------------------------

bool IsSessionExpiredCode(int code) { return (code >= 10011 && code <= 10014) || code == 10016; }

bool ParseAnswer(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    root = Json::Value();
    try {
        return reader.parse(text, root, false);
    } catch (const std::exception&) {
        // The reader raises instead of failing on some texts (nesting deeper
        // than it allows); for the caller it is one more unreadable answer.
        root = Json::Value();
        return false;
    }
}

// Throws for an array, null or other non-object. A missing code, a string such as "200", a bool or
// a number beyond int gives 0.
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

// Drops the first 10 bytes of the plain text: 12 bytes give the last 2, exactly 10 give an empty
// string, and 9 or fewer throw.
std::string DecryptResponsePayload(const std::string& data) {
    std::string plain = DecryptFromBase64(data, service::kResponseKey);
    if (plain.size() < 10) throw PayloadError("the answer's payload is shorter than its prefix");
    return plain.substr(10);
}
