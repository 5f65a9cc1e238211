// What the updater reads and computes without its window: the update
// description, the installer's file name, the bar's fill and the dots.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "update/MainWnd.h"
#include "update/UpdateInfo.h"

namespace {

TEST(UpdateInfoTest, DescriptionIsReadOrRefused) {
    const std::string full = R"({"check_code":"230","version_no":"2.3.0","file_url":"https://h/a/setup.run",)"
                             R"("file_md5":"0123456789abcdef0123456789abcdef","bak_file_url":"https://b/setup.run",)"
                             R"("other":[1,2]})";
    // The array under "other" does not get the description refused: a member the updater does not
    // read may hold any type.
    std::optional<UpdateInfo> info = ReadUpdateInfo(full);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->check_code, 230);
    EXPECT_EQ(info->version_no, "2.3.0");
    EXPECT_EQ(info->file_url, "https://h/a/setup.run");
    EXPECT_EQ(info->bak_file_url, "https://b/setup.run");
    EXPECT_EQ(info->file_md5, "0123456789abcdef0123456789abcdef");

    // Missing and null members read as empty.
    info = ReadUpdateInfo(R"({"check_code":"7x","file_url":null})");
    // The number is taken from the leading digits of the text, so "7x" gives 7.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->check_code, 7);
    EXPECT_EQ(info->file_url, "");
    EXPECT_EQ(info->file_md5, "");

    // A description must be an object whose check_code is a string, so both {} and a bare number
    // 230 are refused. The other members may be absent or null, but an object, array or number in
    // their place refuses the whole description.
    for (const char* text : {"", "not json", "[1,2]", R"("text")", "{}", R"({"check_code":230})",
                             R"({"check_code":"1","file_url":{"a":1}})", R"({"check_code":"1","file_md5":[]})",
                             R"({"check_code":"1","version_no":2})"})
        EXPECT_FALSE(ReadUpdateInfo(text)) << text;
    // Nesting this deep has to come back as a refusal; an exception escaping from the parser would
    // fail the test as well.
    EXPECT_FALSE(ReadUpdateInfo(std::string(5000, '[')));
    EXPECT_FALSE(ReadUpdateInfo(R"({"check_code":"1","file_url":)" + std::string(5000, '[')));
}

TEST(UpdateInfoTest, InstallerNameIsTheLastPieceAndStaysInsideItsFolder) {
    struct Case {
        const char* url;
        const wchar_t* name;
    } cases[] = {
        {"https://h/files/setup.run", L"setup.run"},
        {"https://h/files/dir/", L"dir"},
        {"https://h/files/%2E%2E", L"%2E%2E"},
        {"https://h/files/安装.run", L"安装.run"},
        {"", L""},
        {"https://h/files//", L""},
        {"https://h/files/.", L""},
        {"https://h/files/..", L""},
        {"https://h/files/..\\..\\setup.ini", L""},
        {"https://h/files/a\\b", L""},
    };
    // One trailing slash is dropped, so "dir/" gives "dir", while a second one leaves an empty
    // piece. Percent escapes stay undecoded, which makes "%2E%2E" an ordinary name. An empty
    // result means there is no usable name.
    for (const Case& c : cases) EXPECT_EQ(InstallerFileName(c.url), c.name) << c.url;
}

TEST(UpdateInfoTest, FillGrowsInProportionUpToItsCap) {
    // The bar is 350 pixels; the fill stops at 93 % of it (325) until the end.
    EXPECT_EQ(CMainWnd::FillWidth(0, 100, 350), 0);
    // An unknown total of 0 gives an empty bar instead of a division by zero.
    EXPECT_EQ(CMainWnd::FillWidth(100, 0, 350), 0);
    // Half of 325 is 162.5, and the fraction is cut off.
    EXPECT_EQ(CMainWnd::FillWidth(50, 100, 350), 162);
    EXPECT_EQ(CMainWnd::FillWidth(100, 100, 350), 325);
    EXPECT_EQ(CMainWnd::FillWidth(300, 100, 350), 325);
    // Sizes near 4 GB neither overflow nor stall.
    const uint32_t big = 0xFFFFFFF0u;
    // A quarter of 325 is 81.25, hence 81. Multiplying before dividing needs more than 32 bits
    // here.
    EXPECT_EQ(CMainWnd::FillWidth(big / 4, big, 350), 81);
    EXPECT_EQ(CMainWnd::FillWidth(big / 2, big, 350), 162);
    EXPECT_EQ(CMainWnd::FillWidth(big, big, 350), 325);
    int last = 0;
    // Stopping one step short of big keeps done from wrapping around, which would make the loop
    // endless. The last pass is the 63rd of 64 steps, a fill of about 320.
    for (uint32_t done = big / 64; done <= big - big / 64; done += big / 64) {
        int fill = CMainWnd::FillWidth(done, big, 350);
        EXPECT_GE(fill, last);
        last = fill;
    }
    EXPECT_GE(last, 315);
}

TEST(UpdateInfoTest, DotsCycleThroughThreeFourFiveOneTwo) {
    std::wstring text = L"正在下载...";
    const wchar_t* expected[] = {L"正在下载....", L"正在下载.....", L"正在下载.", L"正在下载..", L"正在下载..."};
    for (const wchar_t* next : expected) {
        // Each result is the next input, so the five steps must close the circle back to three
        // dots.
        text = CMainWnd::NextDots(text);
        EXPECT_EQ(text, next);
    }
    // Text without dots stays as it is, so a cycle that reached zero dots would stop there.
    EXPECT_EQ(CMainWnd::NextDots(L"下载失败"), L"下载失败");
    EXPECT_EQ(CMainWnd::NextDots(L"下载失败，正在准备进行第二次尝试..."), L"下载失败，正在准备进行第二次尝试....");
}

} // namespace
