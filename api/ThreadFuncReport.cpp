// The download reports of every download worker.
#include "api/ThreadFuncReport.h"

#include "api/ThreadFuncFrame.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace {

// The six parameters share one type, so a swapped pair compiles and sends a wrong report: keep the
// order at both calls. The token is read anew for each report, not taken from the caller.
RequestFields ReportFields(const std::wstring& objectId, const std::wstring& reportType, const std::wstring& opType,
                           const std::wstring& opStatus, const std::wstring& code, const std::wstring& downFlows) {
    return {{"code", WideToUtf8(code)},           {"down_flows", WideToUtf8(downFlows)},
            {"object_id", WideToUtf8(objectId)},  {"op_status", WideToUtf8(opStatus)},
            {"op_type", WideToUtf8(opType)},      {"report_type", WideToUtf8(reportType)},
            {"token", g_Data.GetToken()}};
}

} // namespace

void ReportDownload(std::wstring objectId, std::wstring reportType, std::wstring opType, std::wstring opStatus,
                    std::wstring code, std::wstring downFlows) {
    // The reply is dropped here, so a caller cannot learn whether the report arrived.
    threadfunc::Request("/Box/Server/downReport",
                        ReportFields(objectId, reportType, opType, opStatus, code, downFlows), THREADFUNC_HERE);
}

void ReportDownloadCdn(std::wstring objectId, std::wstring reportType, std::wstring opType, std::wstring opStatus,
                       std::wstring code, std::wstring downFlows, std::wstring cdnUrlType) {
    RequestFields fields = ReportFields(objectId, reportType, opType, opStatus, code, downFlows);
    // Added to the shared set before the move below hands it to Request; this field is all that
    // sets the two reports apart.
    fields["cdn_url_type"] = WideToUtf8(cdnUrlType);
    threadfunc::Request("/Box/Server/downReport", std::move(fields), THREADFUNC_HERE);
}
