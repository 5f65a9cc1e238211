// Downloads past their first megabyte, which a thread of their own writes
// (core/FileAppender.h), against the stand-in service.
#include "core/FileAppender.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "HttpTestHelpers.h"
#include "core/HttpClient.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

using httptest::Generated;
using httptest::Params;
using testsupport::Standin;

namespace {

class FileAppenderTest : public testsupport::StandinSuite<> {
protected:
    void SetUp() override { Standin::Shared().Reset(); }

    static bool Download(const std::string& path, const std::string& file, int& code) {
        return CHttpClient().DownloadToFile(nullptr, Standin::Shared().Url(path), platform::FromUtf8(file), code,
                                            nullptr);
    }

    testsupport::TempDir tmp;
};

} // namespace

// When the transfer ends the file holds every byte received, in order: cut
// short, resumed, whole.
TEST_F(FileAppenderTest, ALargeDownloadKeepsEveryByteReceived) {
    const size_t size = 3 * CFileAppender::kInlineBytes + 12345;
    const size_t cut = 2 * CFileAppender::kInlineBytes + 777;
    const std::string path = "/gen/" + std::to_string(size) + "/large";
    const std::string file = tmp / "large.bin";
    Standin::Shared().InjectFault(path, "cut", Params({{"bytes", static_cast<Json::UInt64>(cut)}}));
    int code = -2;
    EXPECT_FALSE(Download(path, file, code));
    EXPECT_EQ(CURLE_PARTIAL_FILE, code);
    EXPECT_TRUE(Generated(cut) == testsupport::ReadFile(file));
    EXPECT_TRUE(Download(path, file, code));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_TRUE(Generated(size) == testsupport::ReadFile(file));
}

// A write that fails on the writing thread still fails the download.
TEST_F(FileAppenderTest, AWriteThatFailsFailsTheDownload) {
    const size_t size = 3 * CFileAppender::kInlineBytes;
    const std::string path = "/gen/" + std::to_string(size) + "/full";
    // A file system that takes no more than two megabytes of one file.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    small.rlim_cur = 2 * CFileAppender::kInlineBytes;
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int code = -2;
    const bool whole = Download(path, tmp / "full.bin", code);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(whole);
    EXPECT_EQ(CURLE_WRITE_ERROR, code);
}
