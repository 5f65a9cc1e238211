// The download reports: their fields in the order sent, and a service that
// does not answer leaving the caller unharmed.
#include "WorkerTestSupport.h"
#include "api/ThreadFuncReport.h"
#include "core/Globals.h"

namespace apitest {
namespace {

TEST_F(WorkerTest, ReportsCarryTheirFieldsInOrder) {
    g_Data.SetToken("tok");
    ReportDownloadCdn(L"12", L"1", L"1", L"1", L"0", L"500", L"网宿");
    ReportDownload(L"501", L"2", L"2", L"2", L"0", L"");
    Json::Value reports = Requests("/Box/Server/downReport");
    ASSERT_EQ(reports.size(), 2u);
    ExpectSigned(reports[0]);
    using F = std::vector<std::pair<std::string, std::string>>;
    F cdn = Fields(reports[0]);
    cdn.pop_back();  // ts
    EXPECT_EQ(cdn, (F{{"cdn_url_type", "网宿"}, {"code", "0"}, {"down_flows", "500"}, {"object_id", "12"},
                      {"op_status", "1"}, {"op_type", "1"}, {"report_type", "1"}, {"token", "tok"}}));
    F plain = Fields(reports[1]);
    plain.pop_back();
    EXPECT_EQ(plain, (F{{"code", "0"}, {"down_flows", ""}, {"object_id", "501"}, {"op_status", "2"},
                        {"op_type", "2"}, {"report_type", "2"}, {"token", "tok"}}));

    // Neither try answers: the caller goes on all the same.
    Json::Value both;
    both["count"] = 2;
    standin().InjectFault("/Box/Server/downReport", "status", both);
    ReportDownload(L"501", L"2", L"3", L"1", L"0", L"");
    EXPECT_EQ(Requests("/Box/Server/downReport").size(), 4u);
}

} // namespace
} // namespace apitest
