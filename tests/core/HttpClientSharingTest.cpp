// Transfers of separate CHttpClient objects share what a new connection costs:
// the connection itself, the TLS session and the names looked up.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "HttpTestHelpers.h"
#include "core/HttpClient.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/TempDir.h"

using httptest::Generated;
using testsupport::Standin;

namespace {

class HttpClientSharingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Standin::Shared(); }
    // A fresh start: no connection or session of an earlier test.
    void SetUp() override {
        CHttpClient::GlobalInit();
        standin().Reset();
    }
    void TearDown() override { CHttpClient::GlobalCleanup(); }

    static Standin& standin() { return Standin::Shared(); }

    // The stand-in's number of the connection each request came on.
    static std::vector<int> Connections() {
        std::vector<int> ids;
        for (const auto& r : standin().Requests()) ids.push_back(r["connection"].asInt());
        return ids;
    }

    testsupport::TempDir tmp;
};

TEST_F(HttpClientSharingTest, OneAfterAnotherTheTransfersKeepOneConnection) {
    for (int i = 0; i < 3; ++i) {
        CHttpClient client;
        ASSERT_TRUE(client.Init());
        std::string out;
        ASSERT_EQ(200, client.Request(standin().Url("/gen/1000/request"), CHttpClient::kMethodGet, out));
    }
    int code = -2;
    ASSERT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/1000/download"),
                                             platform::FromUtf8(tmp / "d.bin"), code, nullptr));
    EXPECT_EQ(1000, CHttpClient::GetRemoteFileSize(standin().Url("/gen/1000/size"), code));

    std::vector<int> ids = Connections();
    ASSERT_EQ(ids.size(), 5u);
    for (int id : ids) EXPECT_EQ(id, ids[0]);
}

TEST_F(HttpClientSharingTest, ASecondConnectionResumesTheFirstOnesTlsSession) {
    CHttpClient first;
    ASSERT_TRUE(first.Init());
    std::string out;
    ASSERT_EQ(200, first.Request(standin().Url("/gen/10/first"), CHttpClient::kMethodGet, out));
    // While the first still holds its connection, the second needs its own.
    CHttpClient second;
    ASSERT_TRUE(second.Init());
    ASSERT_EQ(200, second.Request(standin().Url("/gen/10/second"), CHttpClient::kMethodGet, out));

    Json::Value records = standin().Requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0]["connection"], records[1]["connection"]);
    EXPECT_FALSE(records[0]["tls_resumed"].asBool());
    EXPECT_TRUE(records[1]["tls_resumed"].asBool()) << "the second connection made a full handshake";
}

// Requests, downloads and size queries on many threads at once, each of its
// own object: every answer whole and in its place.
TEST_F(HttpClientSharingTest, ManyThreadsAtOnce) {
    const int threads = 8;
    const int rounds = 12;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const size_t size = 1000 + 997 * (t * rounds + i);
                const std::string url = standin().Url("/gen/" + std::to_string(size) + "/t" + std::to_string(t));
                std::string got;
                int code = 0;
                if (i % 3 == 0) {
                    CHttpClient client;
                    client.Init();
                    client.Request(url, CHttpClient::kMethodGet, got);
                } else if (i % 3 == 1) {
                    const std::string file = tmp / ("t" + std::to_string(t) + "-" + std::to_string(i));
                    if (CHttpClient().DownloadToFile(nullptr, url, platform::FromUtf8(file), code, nullptr))
                        got = testsupport::ReadFile(file);
                } else {
                    got = Generated(static_cast<size_t>(CHttpClient::GetRemoteFileSize(url, code)));
                }
                if (got != Generated(size)) failures[t] += url + " ";
            }
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

} // namespace
