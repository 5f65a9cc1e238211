// Download links: the service turns a stored file address into the address a
// download may use. Failures are handed to the server-error sink, which the
// main window installs, so that core needs no window of its own.
#include <exception>
#include <mutex>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "platform/Bytes.h"
#include "platform/StopToken.h"

namespace {

const wchar_t* const kLinkUnreadable = L"加密链接解析失败。";
const wchar_t* const kLinkFieldError = L"加密链接字段解析异常。";
// The link calls belong to the data object: their log entries say so,
// whichever of its files holds them.
const wchar_t* const kLogSource = L".\\Data";

std::mutex g_sinkLock;
CData::ServerErrorSink g_sink;

// Held under the lock while it runs, so that a sink being removed is never
// called afterwards.
void ReportServerError(int code, std::wstring text) {
    std::lock_guard<std::mutex> g(g_sinkLock);
    if (g_sink) g_sink(code, std::move(text));
}

std::string RequestLink(RequestFields fields, int* resultCode, int logLine) {
    std::string answer = CallService("/Box/Game/getEncryLink", std::move(fields),
                                     kLogSource, logLine);
    // A worker cut short because its window is going away reports nothing.
    if (platform::StopRequestedOnThisThread()) return {};
    Json::Value root;
    if (!ParseAnswer(answer, root)) {
        ReportServerError(0, kLinkUnreadable);
        return {};
    }
    try {
        int code = EnvelopeCode(root);
        if (code == kCodeSuccess) {
            std::string payload = DecryptResponseData(EnvelopeData(root));
            Json::Value link;
            if (payload.empty() || !ParseAnswer(payload, link)) {
                ReportServerError(0, kLinkUnreadable);
                return {};
            }
            return jsonread::Text(link, "encry_file_url");
        }
        if (code == kCodeDownloadsUsedUp) {
            if (resultCode) *resultCode = kCodeDownloadsUsedUp;
            return {};
        }
        ReportServerError(code, Utf8ToWide(EnvelopeMessage(root)));
    } catch (const std::exception&) {
        ReportServerError(0, kLinkFieldError);
    }
    return {};
}

std::string EncodeAddress(const std::string& fileUrl) {
    return Base64Encode(platform::AsBytes(fileUrl.data()), fileUrl.size());
}

} // namespace

void CData::SetServerErrorSink(ServerErrorSink sink) {
    std::lock_guard<std::mutex> g(g_sinkLock);
    g_sink = std::move(sink);
}

std::string CData::GetEncryLink(const std::string& fileUrl, int* resultCode, int fileUrlType,
                                const std::string& cdnType) {
    if (fileUrlType != 1) return fileUrl;
    return RequestLink({{"cdn_url_type", cdnType}, {"file_url", EncodeAddress(fileUrl)}, {"token", GetToken()}},
                       resultCode, __LINE__);
}

std::string CData::GetEncryLinkForReport(const std::string& fileUrl, int* resultCode, const std::wstring& reportType,
                                         const std::string& cdnType) {
    return RequestLink({{"cdn_url_type", cdnType},
                        {"file_url", EncodeAddress(fileUrl)},
                        {"report_type", WideToUtf8(reportType)},
                        {"token", GetToken()}},
                       resultCode, __LINE__);
}
