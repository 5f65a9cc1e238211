// The game worker's own rules against the stand-in: the spare address after
// a failure, the retries of a transfer, the failed address after a wrong
// digest; and every Windows program the client starts when wine is missing
// or a setup never ends.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <glib.h>

#include "InstallerTestSupport.h"
#include "install/GameTool.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/ProgramStart.h"
#include "install/StartChecks.h"
#include "support/PrefixHomes.h"

namespace installtest {
namespace {

class GameWorkerTest : public InstallerTest {
protected:
    std::string Path(const std::string& name) { return installers[name]["path"].asString(); }
    std::string Url(const std::string& name) { return standin().Url(Path(name)); }
    size_t Gets(const std::string& name) {
        size_t n = 0;
        for (const Json::Value& r : standin().RequestsTo(Path(name))) n += r["method"].asString() == "GET";
        return n;
    }
    GameInfo WithSpare() {
        GameInfo game = Game("game.zip", L"31", tmp / "dl", tmp / "game");
        game.spare_file_url = Url("d4.zip");
        game.spare_file_md5 = installers["d4.zip"]["md5"].asString();
        return game;
    }
    void Run(const GameInfo& game) {
        wnd->posts.clear();
        RunWorker(&ThreadDownloadGame<InstallWnd>, game);
    }
};

TEST_F(GameWorkerTest, FailedAddressSwitchesBetweenMainAndSpare) {
    const GameInfo game = WithSpare();
    standin().InjectFault(Path("game.zip"), "status", Json::Value(Json::objectValue));
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameDownloadFailed");
    EXPECT_EQ(wnd->Last("GameDownloadFailed")->message, L"文件大小获取失败！\n服务器返回 HTTP 500，请稍后重试");
    EXPECT_EQ(Ini(L"game_31", L"download_error_url"), W(game.file_url));

    // The next task takes the spare, checked against the spare's digest.
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameInstalled");
    EXPECT_TRUE(g_file_test((tmp / "game/Diablo IV.exe").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(Ini(L"game_31", L"download_error_url"), W(game.file_url));  // success clears nothing

    // Once the spare failed too, the main address is back.
    standin().InjectFault(Path("d4.zip"), "status", Json::Value(Json::objectValue));
    Run(game);
    EXPECT_EQ(Ini(L"game_31", L"download_error_url"), W(game.spare_file_url));
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameInstalled");
    EXPECT_TRUE(g_file_test((tmp / "game/bin/start.exe").c_str(), G_FILE_TEST_EXISTS));
}

// The size query of a missing package completes with an error status, not
// with a transfer error: its report's code is 0, for games and accelerators.
TEST_F(GameWorkerTest, ASizeQueryAnsweredNotFoundIsReportedWithCodeZero) {
    Json::Value notFound;
    notFound["status"] = 404;
    standin().InjectFault(Path("game.zip"), "status", notFound);
    Run(Game("game.zip", L"34", tmp / "dl", tmp / "game"));
    EXPECT_EQ(wnd->Last("GameDownloadFailed")->message, L"文件大小获取失败！\n" + std::wstring(CDownloadSteps::kCauseNotOnServer));
    EXPECT_EQ(Reports("1"), std::vector<std::string>{"34:1/2/0/0"});

    standin().Reset();
    ShareProgramsFolder();
    g_Data.SetToken(standin().CreateSession("20001"));
    standin().InjectFault(Path("boost-setup.exe"), "status", notFound);
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Accelerator, L"9", W(tmp / "b"), W(tmp / "b")));
    RunWorker(&ThreadDownloadAccelerator<InstallWnd>, Accelerator("boost-setup.exe", L"9", 4));
    EXPECT_EQ(wnd->Last("AcceleratorDownloadFailed")->message,
              L"文件大小获取失败！\n" + std::wstring(CDownloadSteps::kCauseNotOnServer));
    EXPECT_EQ(Reports("3"), std::vector<std::string>{"9:1/2/0/0"});
}

TEST_F(GameWorkerTest, TransferRetriedTwiceInARowWithoutBytes) {
    const GameInfo game = Game("game.zip", L"32", tmp / "dl", tmp / "game");
    Json::Value cut;
    cut["bytes"] = 0;
    cut["count"] = 4;  // the size query, then three transfers
    standin().InjectFault(Path("game.zip"), "cut", cut);
    Run(game);
    EXPECT_EQ(Gets("game.zip"), 3u);
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"GameDownloadFailed"}));
    EXPECT_EQ(wnd->Last("GameDownloadFailed")->message.rfind(L"下载出错！(0x", 0), 0u);
    EXPECT_EQ(Ini(L"game_32", L"download_error_url"), W(game.file_url));

    // Attempts that receive bytes keep the task going until it is complete.
    standin().Reset();
    ShareProgramsFolder();
    g_Data.SetToken(standin().CreateSession("20001"));
    std::remove((tmp / "dl/game.zip.part").c_str());
    cut["bytes"] = 200;
    cut["count"] = 5;
    standin().InjectFault(Path("game.zip"), "cut", cut);
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameInstalled");
    EXPECT_EQ(Gets("game.zip"), 5u);
}

TEST_F(GameWorkerTest, WrongDigestRecordsTheAddressOnlyForAWholeDownload) {
    GameInfo game = Game("game.zip", L"33", tmp / "dl", tmp / "game");
    game.file_md5 = std::string(32, '0');
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameVerifyFailed");
    EXPECT_EQ(Ini(L"game_33", L"download_error_url"), W(game.file_url));
    EXPECT_FALSE(g_file_test((tmp / "dl/game.zip.part").c_str(), G_FILE_TEST_EXISTS));  // not checked again

    // A resumed package that fails leaves the record alone.
    ASSERT_TRUE(install::SetGameDownloadErrorUrl(L"33", L""));
    testsupport::WriteFile(tmp / "dl/game.zip.part", Fetch(Path("game.zip")).substr(0, 100));
    Run(game);
    EXPECT_EQ(wnd->Stages().back(), "GameVerifyFailed");
    EXPECT_EQ(Ini(L"game_33", L"download_error_url"), L"");
}

TEST_F(GameWorkerTest, WithoutWineEveryWindowsProgramSaysSo) {
    testsupport::ScopedEnv path("PATH", tmp / "no-wine");
    std::wstring why;
    EXPECT_FALSE(install::StartProgram(W(std::string(QUELORA_WINDOWS_PROGRAMS) + "/tool.exe"), {}, {}, &why)
                     .IsStarted());
    EXPECT_EQ(why, install::kNoWine);

    GameInfo setup = Game("game-setup.exe", L"34", tmp / "dl", tmp / "dl");
    setup.install_type = L"1";
    Run(setup);
    ASSERT_EQ(wnd->Stages().back(), "GameUnzipFailed");  // never "installed"
    EXPECT_EQ(wnd->Last("GameUnzipFailed")->message, install::kNoWine);

    RunWorker(GameWorkerFor<InstallWnd>(install::kNexonLauncherGame),
              Game("nexon-setup.exe", L"13", tmp / "dl", tmp / "dl"));
    EXPECT_EQ(wnd->Stages().back(), "NexonLauncherInstalled");
    EXPECT_FALSE(install::CompleteLauncherInstall(Game("nexon-setup.exe", L"13", "", "")).installed);

    AcceleratorInfo boost = Accelerator("boost-setup.exe", L"9", 4);
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Accelerator, L"9", W(tmp / "b"), W(tmp / "b")));
    wnd->posts.clear();
    RunWorker(&ThreadDownloadAccelerator<InstallWnd>, boost);
    ASSERT_EQ(wnd->Stages().back(), "AcceleratorDownloadFailed");
    EXPECT_EQ(wnd->Last("AcceleratorDownloadFailed")->message, install::kNoWine);

    EXPECT_FALSE(install::LaunchGameTool(W(std::string(QUELORA_WINDOWS_PROGRAMS) + "/tool.exe"), L"", &why));
    EXPECT_EQ(why, install::kNoWine);
}

TEST_F(GameWorkerTest, ASetupThatNeverEndsDoesNotHoldTheWindow) {
    // A wine that never returns, noting its process id (whole once the file is there).
    const std::string bin = tmp / "bin";
    const std::string pid = tmp / "wine.pid";
    testsupport::WriteFile(bin + "/wine", "#!/bin/sh\necho $$ > '" + pid + ".tmp' && mv '" + pid + ".tmp' '" + pid +
                                              "'\nexec sleep 120\n");
    ASSERT_EQ(::chmod((bin + "/wine").c_str(), 0755), 0);
    testsupport::ScopedEnv path("PATH", bin + ":" + g_getenv("PATH"));
    // A default prefix that is there: nothing to ask before the setup runs in it.
    testsupport::MakeBarePrefix(tmp / "prefix");
    winePrefix.emplace("WINEPREFIX", tmp / "prefix");

    StartWorker(GameWorkerFor<InstallWnd>(install::kNexonLauncherGame),
                Game("nexon-setup.exe", L"13", tmp / "dl", tmp / "dl"));
    PumpUntil([&] { return g_file_test(pid.c_str(), G_FILE_TEST_EXISTS); });
    wnd.reset();  // ends the window's workers
    // The setup (two minutes) still runs, not even a zombie: its end was not
    // waited for.
    const std::string setup = testsupport::ReadFile(pid);
    const std::string stat = testsupport::ReadFile("/proc/" + setup.substr(0, setup.find('\n')) + "/stat");
    EXPECT_TRUE(!stat.empty() && stat.find(") Z") == std::string::npos) << "the workers' end waited for the setup";
    ::kill(std::stoi(setup), SIGKILL);
}

} // namespace
} // namespace installtest
