#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "HttpTestHelpers.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/Stdafx.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/TempDir.h"

using testsupport::Standin;

namespace {

TEST(StdafxTest, TimestampIsWholeSecondsSince1970) {
    // Reading the clock on both sides of the call keeps the check valid if the second changes in
    // between.
    long long before = std::time(nullptr);
    std::string ts = GetTimestamp();
    long long after = std::time(nullptr);
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos) << ts;
    EXPECT_NE(ts[0], '0');
    EXPECT_GE(std::stoll(ts), before);
    EXPECT_LE(std::stoll(ts), after);
}

class DownloadFileTest : public httptest::StandinTransferTest {
protected:
    std::wstring Target(const std::string& name = "cache/pic.png") { return platform::FromUtf8(tmp / name); }

    // Files in the target's folder besides the target: nothing partial stays.
    size_t StrayFiles() {
        size_t n = 0;
        // directory_iterator throws for a folder that does not exist, so a missing folder is
        // counted as having no strays.
        if (!std::filesystem::exists(tmp / "cache")) return 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp / "cache"))
            if (e.path().filename() != "pic.png") ++n;
        return n;
    }
};

TEST_F(DownloadFileTest, FetchesIntoTheFolder) {
    // An empty URL is a plain failure, not an exception.
    EXPECT_FALSE(DownloadFileIfMissing("", Target(), false));
    ASSERT_TRUE(DownloadFileIfMissing(standin().Url("/files/hello.txt"), Target(), false));
    EXPECT_EQ(testsupport::ReadFile(tmp / "cache/pic.png"),
              testsupport::ReadFile(Standin::DefaultFixturesDir() + "/hello.txt"));
    EXPECT_EQ(StrayFiles(), 0u);
}

TEST_F(DownloadFileTest, AnExistingFileIsKeptWithoutAskingTheNetwork) {
    testsupport::WriteFile(tmp / "cache/pic.png", "old");
    EXPECT_TRUE(DownloadFileIfMissing(standin().Url("/files/hello.txt"), Target(), false));
    EXPECT_EQ(testsupport::ReadFile(tmp / "cache/pic.png"), "old");
    EXPECT_EQ(standin().Requests().size(), 0u);

    EXPECT_TRUE(DownloadFileIfMissing(standin().Url("/files/hello.txt"), Target(), true));
    EXPECT_NE(testsupport::ReadFile(tmp / "cache/pic.png"), "old");
}

TEST_F(DownloadFileTest, FailedOverwriteLeavesNoFile) {
    testsupport::WriteFile(tmp / "cache/pic.png", "old");
    EXPECT_FALSE(DownloadFileIfMissing(standin().Url("/files/missing.png"), Target(), true));
    // The old content is lost even though the new download failed, so a caller that asks for an
    // overwrite cannot fall back on the earlier copy.
    EXPECT_FALSE(std::filesystem::exists(tmp / "cache/pic.png"));
    EXPECT_EQ(StrayFiles(), 0u);
}

TEST_F(DownloadFileTest, ErrorPageIsDeletedAndLoggedOnce) {
    std::string url = standin().Url("/files/missing.png");
    EXPECT_FALSE(DownloadFileIfMissing(url, Target(), false));
    EXPECT_FALSE(std::filesystem::exists(tmp / "cache/pic.png"));
    EXPECT_EQ(StrayFiles(), 0u);
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The log line carries the source tag, the URL, the target path and, after the comma, the HTTP
    // status.
    std::string expected = "][.\\stdafx 54]" + url + "下载失败" + (tmp / "cache/pic.png") + ",404";
    EXPECT_NE(lines[0].find(expected), std::string::npos)
        << lines[0];
}

TEST_F(DownloadFileTest, FinalStatusDecides) {
    struct Case {
        const char* kind;
        int status;
        bool kept;
    } cases[] = {{"status", 300, true}, {"status", 301, false}, {"status", 500, false}, {"empty", 200, false}};
    for (const Case& c : cases) {
        standin().Reset();
        std::string path = "/files/hello.txt";
        Json::Value fault;
        fault["status"] = c.status;
        fault["body"] = "page";
        standin().InjectFault(path, c.kind, fault);
        // A name per case keeps the file saved for one case from being taken as already present in
        // the next.
        std::string name = std::string("cache/") + c.kind + std::to_string(c.status) + ".png";
        EXPECT_EQ(DownloadFileIfMissing(standin().Url(path), Target(name), false), c.kept) << name;
        EXPECT_EQ(std::filesystem::exists(tmp / name), c.kept) << name;
    }
    EXPECT_EQ(LogLines().size(), 3u);

    // After a redirect the last response counts.
    standin().Reset();
    Json::Value redirect;
    redirect["location"] = standin().Url("/files/hello.txt");
    standin().InjectFault("/files/moved.png", "redirect", redirect);
    Json::Value final;
    // The redirect's target answers 300, which is within the accepted range, so its body is kept.
    // The two requests counted below are the redirect and the target.
    final["status"] = 300;
    final["body"] = "choices";
    standin().InjectFault("/files/hello.txt", "status", final);
    EXPECT_TRUE(DownloadFileIfMissing(standin().Url("/files/moved.png"), Target("cache/moved.png"), false));
    EXPECT_EQ(testsupport::ReadFile(tmp / "cache/moved.png").rfind("choices", 0), 0u);
    EXPECT_EQ(standin().Requests().size(), 2u);
}

TEST_F(DownloadFileTest, ConcurrentDownloadsOfOneFileDoNotMix) {
    std::string url = standin().Url("/gen/200000/pic.png");
    // Both threads ask for an overwrite, so neither can return early because the other has already
    // finished.
    std::thread a([&] { DownloadFileIfMissing(url, Target(), true); });
    std::thread b([&] { DownloadFileIfMissing(url, Target(), true); });
    a.join();
    b.join();
    std::string bytes = testsupport::ReadFile(tmp / "cache/pic.png");
    // The size has to be right before the loop copies from the buffer, or it could read past the
    // end.
    ASSERT_EQ(bytes.size(), 200000u);
    // The 200000 bytes are 50000 four-byte words, each holding its own index. Mixed or shifted
    // output from the two downloads would break the sequence.
    for (uint32_t word = 0; word < 50000; ++word) {
        uint32_t got;
        std::memcpy(&got, bytes.data() + word * 4, 4);
        ASSERT_EQ(got, word);
    }
    EXPECT_EQ(StrayFiles(), 0u);
}

// An answer that ends only with its connection cannot be told from one cut
// short: it never becomes the file.
TEST_F(DownloadFileTest, AnAnswerWithoutALengthIsNotKept) {
    struct Case {
        const char* name;
        const char* kind;
        Json::Value params;
    } cases[] = {
        {"cut short", "cut", [] {
             Json::Value p;
             // 30000 of the 70000 bytes arrive and no length is announced, so nothing in the
             // answer itself reveals the cut.
             p["bytes"] = 30000;
             p["no_length"] = true;
             return p;
         }()},
        {"whole, as far as anyone can tell", "no_length", Json::Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        // The log is emptied for each case so that the count of one line refers to this download.
        testsupport::WriteFile(tmp / "log.txt", "");
        standin().InjectFault("/gen/70000/pic.png", c.kind, c.params);
        EXPECT_FALSE(DownloadFileIfMissing(standin().Url("/gen/70000/pic.png"), Target(), false));
        EXPECT_FALSE(std::filesystem::exists(tmp / "cache/pic.png"));
        EXPECT_EQ(StrayFiles(), 0u);
        EXPECT_EQ(LogLines().size(), 1u);
    }
}

TEST_F(DownloadFileTest, PartialFilesOfProcessesThatAreGoneAreRemoved) {
    // A child that exits at once supplies a process id that is no longer in use. _exit keeps it
    // from running the exit handlers inherited from the test program, and waitpid is needed
    // because an unreaped child still holds its id.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    // Creates a partial file, sets its time back two hours if asked, and returns the name so that
    // the lists below can be filled in place.
    auto make = [&](const std::string& name, bool isOld) {
        testsupport::WriteFile(tmp / ("cache/" + name), "partial");
        if (isOld) std::filesystem::last_write_time(tmp / ("cache/" + name), old);
        return name;
    };
    const std::string dead = std::to_string(gone);
    // Partial files are named after the target, then process id, a number and ".part". other.png
    // is included to show that a download cleans up after other targets in the folder as well.
    const std::vector<std::string> removed = {make("pic.png." + dead + "-3.part", true),
                                              make("other.png." + dead + "-0.part", true)};
    // Each of these misses one condition for removal: old enough, owner gone, or a name of the
    // right form.
    const std::vector<std::string> kept = {
        make("pic.png." + dead + "-4.part", false),                      // written a moment ago
        make("pic.png." + std::to_string(getpid()) + "-99.part", true),  // this process lives
        make("pic.png.1-0.part", true),                                  // so does process 1
        make("notes.part", true),                                        // not a partial download
        make("pic.png.x-1.part", true),
    };

    // Fetching pic.png is what sets off the cleanup; the target does not exist yet, so a real
    // download takes place.
    ASSERT_TRUE(DownloadFileIfMissing(standin().Url("/files/hello.txt"), Target(), false));
    for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(tmp / ("cache/" + name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(tmp / ("cache/" + name))) << name;
}

} // namespace
