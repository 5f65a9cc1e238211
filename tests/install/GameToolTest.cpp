// The game tool: downloaded into "Tarnwick/", started only after its digest
// matched, with its sealed argument, under real Wine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <glib.h>

#include "InstallerTestSupport.h"
#include "core/Globals.h"
#include "core/Xxtea.h"
#include "install/GameTool.h"
#include "support/WinePrefix.h"

namespace installtest {
namespace {

class GameToolTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        appPath = g_AppPath;
        g_AppPath = W(tmp / "program/");
        category.category_id = L"3";
        category.name = L"星海远征";
        category.tool_url = W(standin().Url(installers["tool.exe"]["path"].asString()));
        category.tool_md5 = W(installers["tool.exe"]["md5"].asString());
    }
    void TearDown() override {
        // The global outlives the fixture, so the saved value goes back for later tests.
        g_AppPath = appPath;
        InstallerTest::TearDown();
    }

    std::wstring appPath;
    CategoryInfo category;
};

TEST_F(GameToolTest, DownloadedCheckedAndStartedWithItsSealedArgument) {
    testsupport::WinePrefix prefix;
    RunWorker(&ThreadDownloadGameTool<InstallWnd>, category);
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"GameToolDownloaded"}));
    const std::wstring tool = install::GameToolPath(category);
    EXPECT_EQ(tool, W(tmp / "program/Tarnwick/tool.exe"));
    EXPECT_TRUE(install::IsGameToolVerified(tool, category.tool_md5));

    ASSERT_TRUE(install::LaunchGameTool(tool, L""));
    prefix.Flush();
    const std::string commandLine = testsupport::ReadFile(tmp / "program/Tarnwick/tool.exe.args");
    // Base64 contains no spaces, so the text after the last one is the whole sealed argument.
    const std::string sealed = commandLine.substr(commandLine.rfind(' ') + 1);
    // The id is this test process's, not the tool's; the launch text was empty, so nothing follows
    // the bar.
    EXPECT_EQ(DecryptFromBase64(sealed, install::kGameToolKey), std::to_string(::getpid()) + "|");

    // The verified copy is handed back at once, without a fetch.
    const size_t fetches = standin().RequestsTo(installers["tool.exe"]["path"].asString()).size();
    RunWorker(&ThreadDownloadGameTool<InstallWnd>, category);
    EXPECT_EQ(wnd->Stages().back(), "GameToolDownloaded");
    EXPECT_EQ(standin().RequestsTo(installers["tool.exe"]["path"].asString()).size(), fetches);
}

TEST_F(GameToolTest, WrongDigestIsDeletedAndNeverCounts) {
    category.tool_md5 = std::wstring(32, L'0');
    RunWorker(&ThreadDownloadGameTool<InstallWnd>, category);
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"GameToolDownloadFailed"}));
    EXPECT_EQ(wnd->Last("GameToolDownloadFailed")->message, L"校验失败！");
    EXPECT_FALSE(g_file_test((tmp / "program/Tarnwick/tool.exe").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((tmp / "program/Tarnwick/tool.exe.part").c_str(), G_FILE_TEST_EXISTS));

    // The address ends in a slash and so names no file, which yields an empty path.
    category.tool_url = L"https://localhost/";
    EXPECT_EQ(install::GameToolPath(category), L"");
}

TEST_F(GameToolTest, ArgumentIsTheProcessIdAndTheTextEnciphered) {
    EXPECT_EQ(DecryptFromBase64(install::SealGameToolArgument(4321, L""), install::kGameToolKey), "4321|");
    EXPECT_EQ(DecryptFromBase64(install::SealGameToolArgument(7, L"服务器"), install::kGameToolKey), "7|服务器");
    // The round trips above decrypt with whatever the constant holds, so its length is pinned
    // separately.
    EXPECT_EQ(std::string(install::kGameToolKey).size(), 22u);
}

} // namespace
} // namespace installtest
