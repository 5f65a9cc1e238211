// The start-up workers of the main window: install report, version check and
// configuration.
#include <exception>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

namespace threadfunc {

Outcome<std::unique_ptr<Utf8Text>> RunInstallReport(const WideText& packageName) {
    Reply reply = Request("/Box/Server/installReport", {{"package_name", WideToUtf8(packageName.text)}},
                          THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            Json::Value payload;
            // Without a channel the start-up chain could not go on: an
            // unreadable payload is reported like any unreadable answer.
            if (ParsePayload(reply, payload)) {
                auto channel = std::make_unique<Utf8Text>();
                channel->text = jsonread::Text(payload, "channel");
                g_Data.SetChannel(platform::FromUtf8(channel->text));
                return Success(std::move(channel));
            }
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kInstallReportFailed, THREADFUNC_HERE);
}

Outcome<intptr_t, std::unique_ptr<std::string>> RunCheckVersion() {
    Reply reply = Request("/Box/Version/checkVersion", {}, THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            // The description goes to the updater as it came; the updater judges it.
            std::string description = ReplyData(reply);
            if (description.empty()) return Success(0, nullptr);
            return Success(1, std::make_unique<std::string>(std::move(description)));
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kCheckVersionFailed, THREADFUNC_HERE);
}

Outcome<> RunGetConfig() {
    Reply reply = Request("/Box/Config/getConfig", {}, THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) {
        try {
            Json::Value payload;
            if (ParsePayload(reply, payload)) {
                // All four are read before any is stored, so an answer that
                // fails half-way leaves the configuration as it was.
                std::wstring service = jsonread::Wide(payload, "service");
                std::wstring bbsUrl = jsonread::Wide(payload, "bbs_url");
                std::wstring paymentProtocol = jsonread::Wide(payload, "lumetrox_paymentprotocol");
                std::wstring mySvrText = jsonread::Wide(payload, "mysvr_btntext");
                g_Data.SetServiceUrl(service);
                g_Data.SetBbsUrl(bbsUrl);
                g_Data.SetPaymentProtocolUrl(paymentProtocol);
                g_Data.SetMySvrButtonText(mySvrText);
                return Success(0, 0);
            }
        } catch (const std::exception&) {
        }
    }
    return FailureTail(reply, kConfigFailed, THREADFUNC_HERE);
}

} // namespace threadfunc
