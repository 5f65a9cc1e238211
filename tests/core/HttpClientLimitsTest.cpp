// What a transfer refuses to do: grow an answer in memory without bound, hang
// on a server that has stopped sending, or leave https for plain http.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HttpTestHelpers.h"

using httptest::Generated;
using httptest::Params;

namespace {

class HttpClientLimitsTest : public httptest::StandinTransferTest {
protected:
    std::wstring Wide(const std::string& path) { return platform::FromUtf8(path); }

    bool LogMentions(const std::string& text) const {
        for (const std::string& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(HttpClientLimitsTest, AnAnswerKeptInMemoryStopsAtTheCap) {
    const std::string tooLarge = curl_easy_strerror(CURLE_FILESIZE_EXCEEDED);
    // 64 KB of gzip that decodes to 64 MiB.
    standin().InjectFault("/files/bomb.txt", "gzip_bomb", Params({{"size", 64 << 20}}));
    const size_t cap = CHttpClient::kMaxAnswerBytes;
    struct Case {
        std::string path;
        bool fits;
    } cases[] = {
        {"/gen/" + std::to_string(cap), true},
        {"/gen/" + std::to_string(cap + 1), false},
        {"/files/bomb.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CHttpClient client;
        ASSERT_TRUE(client.Init());
        std::string out;
        EXPECT_EQ(200, client.Request(standin().Url(c.path), CHttpClient::kMethodGet, out));
        if (c.fits)
            EXPECT_TRUE(out == Generated(cap)) << out.size() << " bytes";
        else
            EXPECT_EQ(out.substr(0, 200), tooLarge);
    }
    EXPECT_TRUE(standin().RequestsTo("/files/bomb.txt")[0]["gzip"].asBool());
}

TEST_F(HttpClientLimitsTest, AStalledTransferFailsAndAResumeContinuesIt) {
    // The product waits 30 s below 1 KB/s; here 1 s below 1000 bytes/s. At
    // 200 bytes/s the whole file would take 10 s.
    const std::string stalled = "/gen/2000/stalled";
    standin().InjectFault(stalled, "slow", Params({{"rate", 200}}));
    std::string file = tmp / "package.zip";
    CHttpClient client;
    client.SetLowSpeedLimit(1000, 1);
    int code = -2;
    EXPECT_FALSE(client.DownloadToFile(nullptr, standin().Url(stalled), Wide(file), code, nullptr));
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, code);
    EXPECT_TRUE(LogMentions(standin().Url(stalled))) << "the stall is not logged";
    std::string kept = testsupport::ReadFile(file);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_TRUE(Generated(kept.size()) == kept);

    // The resume runs with the product's limit, which a loaded machine never hits.
    EXPECT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url(stalled), Wide(file), code, nullptr));
    EXPECT_TRUE(Generated(2000) == testsupport::ReadFile(file));
    EXPECT_EQ("bytes=" + std::to_string(kept.size()) + "-", standin().RequestsTo(stalled)[1]["range"].asString());

    // A request into a file: the error text says what happened, no file stays.
    standin().InjectFault("/gen/2000/stalled-request", "slow", Params({{"rate", 200}}));
    ASSERT_TRUE(client.Init());
    std::string out;
    EXPECT_EQ(200, client.Request(standin().Url("/gen/2000/stalled-request"), CHttpClient::kMethodGet, out,
                                  nullptr, Wide(tmp / "picture.png")));
    EXPECT_EQ(out, "Transfer stalled: fewer than 1000 bytes a second for 1 seconds");
    EXPECT_FALSE(std::filesystem::exists(tmp / "picture.png"));
}

TEST_F(HttpClientLimitsTest, ASlowTransferAboveTheLimitGoesOn) {
    // 40 times the limit, for longer than one stretch.
    standin().InjectFault("/gen/100000/slow", "slow", Params({{"rate", 40000}}));
    CHttpClient client;
    client.SetLowSpeedLimit(1000, 2);
    int code = -2;
    EXPECT_TRUE(client.DownloadToFile(nullptr, standin().Url("/gen/100000/slow"), Wide(tmp / "f.bin"), code, nullptr));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_TRUE(Generated(100000) == testsupport::ReadFile(tmp / "f.bin"));
}

TEST_F(HttpClientLimitsTest, AnHttpsTransferNeverFollowsARedirectToHttp) {
    httptest::OneRequestServer plain;
    const std::string target = "http://127.0.0.1:" + std::to_string(plain.port) + "/taken";
    for (const char* path : {"/files/a.txt", "/files/b.bin", "/files/c.bin"})
        standin().InjectFault(path, "redirect", Params({{"location", target}}));

    CHttpClient client;
    ASSERT_TRUE(client.Init());
    std::string out;
    EXPECT_EQ(302, client.Request(standin().Url("/files/a.txt"), CHttpClient::kMethodGet, out));
    EXPECT_EQ(out, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    int code = -2;
    EXPECT_FALSE(client.DownloadToFile(nullptr, standin().Url("/files/b.bin"), Wide(tmp / "b.bin"), code, nullptr));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, code);
    EXPECT_EQ(0, CHttpClient::GetRemoteFileSize(standin().Url("/files/c.bin"), code));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, code);
    EXPECT_EQ(plain.request, "") << "a transfer went on over plain http";
}

} // namespace
