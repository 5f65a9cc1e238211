// The start-up chain against the stand-in: install report on a first run,
// version check with the updater offer, configuration, login, the home lists
// of the login; "setup.ini".
#include <filesystem>

#include <sys/stat.h>

#include "ui/MainWndTestSupport.h"

using namespace mainwndtest;

namespace {

class MainWndStartup : public MainWndTest {
protected:
    // GTEST_SKIP returns from here, so without a display the base set-up and the test body do not
    // run.
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
    }

    Json::Value Requests(const std::string& path) { return standin().RequestsTo(path); }

    // A stand-in for the updater beside the client: it writes its arguments
    // into the program folder.
    void PlaceFakeUpdater() {
        // The script writes "$0|$1" one folder above its own. Run as
        // prog/update/queloraplay-update it leaves prog/updater-ran.txt; run from prog itself the
        // file would land outside prog, where no test looks.
        std::string path = tmp / "prog/queloraplay-update";
        testsupport::WriteFile(path, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$1\" > \"$(dirname \"$0\")/../updater-ran.txt\"\n");
        ::chmod(path.c_str(), 0755);
    }

    // Call this before Open, because the version check is part of the chain that Open starts. The
    // check_code and version_no given here are looked for again in the updater's argument.
    void AnnounceVersion() {
        Json::Value version;
        version["check_code"] = "7";
        version["version_no"] = "2.2.3";
        version["file_url"] = "https://localhost/files/setup-223.exe";
        version["file_md5"] = "0123456789abcdef0123456789abcdef";
        version["bak_file_url"] = "";
        Json::Value data;
        data["new_version"] = version;
        standin().SetData(data);
    }
};

} // namespace

TEST_F(MainWndStartup, FirstRunReportsTheInstallStoresTheChannelAndEndsAtTheLogin) {
    // There is no "reported" key, which reads as 0 and makes this a first run; the name is what
    // the report has to send.
    WriteSetupIni("[install]\nname=queloraplay_custom\n");
    Open();
    ASSERT_TRUE(WaitForLogins(1));

    Json::Value report = Requests("/Box/Server/installReport");
    ASSERT_EQ(report.size(), 1u);
    // Fields are name and value pairs, so [0][1] is the value of the first field sent.
    EXPECT_EQ(report[0]["fields"][0][1].asString(), "queloraplay_custom");
    EXPECT_TRUE(report[0]["sign_ok"].asBool());

    std::string ini = SetupIni();
    EXPECT_NE(ini.find("channel=1001"), std::string::npos) << ini;
    EXPECT_NE(ini.find("reported=1"), std::string::npos) << ini;
    // Every later call carries the channel the report handed out.
    Json::Value config = Requests("/Box/Config/getConfig");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(Header(config[0], "Channel"), "1001");
    EXPECT_EQ(Requests("/Box/Version/checkVersion").size(), 1u);
    EXPECT_EQ(wnd->m_pm.FindControl(L"mysvr_btn")->GetText(), L"我的服务器");
    EXPECT_TRUE(wnd->boxes.empty());
    EXPECT_TRUE(wnd->m_pm.FindControl(L"user_btn")->IsVisible());
    EXPECT_FALSE(wnd->IsClosed());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "prog/cache"));
}

TEST_F(MainWndStartup, LaterRunsGoStraightToTheVersionCheckWithTheStoredOrBuiltInChannel) {
    struct Case {
        const char* ini;
        const char* channel;
    } cases[] = {
        {"[install]\nreported=1\nchannel=2002\n", "2002"},
        {"[install]\nreported=1\n", "QLRc7Hn2Xd9Vb4Mk8Tz1Pw6Sq3Fg5Jy0Ua2Ee7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        standin().Reset();
        wnd = std::make_unique<TestMainWnd>();
        WriteSetupIni(c.ini);
        Open();
        ASSERT_TRUE(WaitForLogins(1));
        EXPECT_EQ(Requests("/Box/Server/installReport").size(), 0u);
        Json::Value check = Requests("/Box/Version/checkVersion");
        ASSERT_EQ(check.size(), 1u);
        // Without a channel key the header carries the built-in channel, the same text that
        // GetSetupChannel returns when there is no setup.ini.
        EXPECT_EQ(Header(check[0], "Channel"), c.channel);
    }
}

TEST_F(MainWndStartup, AnAnnouncedVersionStartsTheUpdaterCopyWithTheDescriptionAndQuits) {
    WriteSetupIni("[install]\nreported=1\n");
    PlaceFakeUpdater();
    AnnounceVersion();
    wnd->answers = {1};  // "立即更新"
    Open();
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->IsClosed(); }, 60000));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"检测到新版本");
    EXPECT_EQ(wnd->boxes[0].text, L"发现最新版本，是否立即更新？");
    EXPECT_EQ(wnd->boxes[0].type, 2);
    EXPECT_EQ(wnd->boxes[0].ok, L"立即更新");
    EXPECT_EQ(wnd->boxes[0].cancel, L"退出");
    // The offer ends the chain at the version check: neither the configuration nor the login is
    // reached, although the user agreed.
    EXPECT_EQ(wnd->logins, 0);
    EXPECT_EQ(Requests("/Box/Config/getConfig").size(), 0u);

    // The updater is a process of its own and may write its file after the window has closed,
    // hence the second wait.
    ASSERT_TRUE(uitest::PumpUntil([&] { return std::filesystem::exists(tmp / "prog/updater-ran.txt"); }));
    std::string ran = testsupport::ReadFile(tmp / "prog/updater-ran.txt");
    // The text is split at the first bar: before it stands the path the script was started by,
    // after it the JSON description. The path lies in prog/update, which shows that the copy ran
    // and not the file beside the client.
    EXPECT_EQ(ran.substr(0, ran.find('|')), tmp / "prog/update/queloraplay-update");
    Json::Value description;
    ASSERT_TRUE(ParseAnswer(ran.substr(ran.find('|') + 1), description)) << ran;
    EXPECT_EQ(description["check_code"].asString(), "7");
    EXPECT_EQ(description["version_no"].asString(), "2.2.3");
}

// One box means the user declined; two mean the user accepted but the updater was missing or its
// folder could not be made.
TEST_F(MainWndStartup, DecliningTheUpdateOrAnUpdaterThatCannotStartQuitsAsWell) {
    struct Case {
        bool updaterThere;
        bool folderBlocked;  // a file where the updater's folder goes
        unsigned answer;
        std::vector<std::wstring> boxes;
    } cases[] = {
        {true, false, 2, {L"检测到新版本"}},
        {false, false, 1, {L"检测到新版本", L"Quelora"}},
        {true, true, 1, {L"检测到新版本", L"Quelora"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        standin().Reset();
        // This clears the updater and the blocking file of the case before, and has to come before
        // the writes below, which fill the same folder again.
        std::filesystem::remove_all(tmp / "prog");
        wnd = std::make_unique<TestMainWnd>();
        uikit::ResetQuit();
        WriteSetupIni("[install]\nreported=1\n");
        if (c.updaterThere) PlaceFakeUpdater();
        if (c.folderBlocked) testsupport::WriteFile(tmp / "prog/update", "not a folder");
        AnnounceVersion();
        wnd->answers = {c.answer};
        Open();
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->IsClosed(); }, 60000));
        EXPECT_EQ(wnd->BoxTitles(), c.boxes);
        if (c.boxes.size() == 2) {
            EXPECT_EQ(wnd->boxes.back().text, L"更新组件丢失，请到官网重新下载安装软件！");
            EXPECT_EQ(wnd->boxes.back().type, 1);
            EXPECT_EQ(wnd->boxes.back().ok, L"我知道了");
        }
        // An updater started by mistake gets time to leave its file; checked at once, its absence
        // would prove little.
        uitest::Pump(100);
        EXPECT_FALSE(std::filesystem::exists(tmp / "prog/updater-ran.txt"));
        EXPECT_EQ(wnd->logins, 0);
    }
}

// Only the configuration failure closes the window; after a failed report or version check it
// stays open, but no login follows.
TEST_F(MainWndStartup, FailedStepsTellTheUserAndStopOrEndTheChain) {
    struct Case {
        const char* path;
        const char* kind;
        bool firstRun;
        std::wstring title;
        std::wstring text;
        bool quits;
    } cases[] = {
        // An accepted install report without a readable channel is a failure too.
        {"/Box/Server/installReport", "nonjson", true, L"安装上报执行失败", L"安装上报执行失败！", false},
        {"/Box/Version/checkVersion", "nonjson", false, L"Quelora", L"检查更新失败，请下载最新版本！", false},
        {"/Box/Config/getConfig", "nonjson", false, L"初始化失败", L"配置数据获取失败！", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StartAfresh(!c.firstRun);
        // A non-empty answer with status 200 counts at once (no fallback try).
        standin().InjectFault(c.path, c.kind);
        Open();
        ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->boxes.empty(); }, 60000));
        // The start-up's workers done, and the window closed where it quits:
        // no box after the first.
        EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->threads.RunningCount() == 0 && wnd->IsClosed() == c.quits; },
                                      60000));
        // Messages that the finished workers posted may still be queued; handling them here lets a
        // second box show up before the count.
        uitest::Pump(200);
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].title, c.title);
        EXPECT_EQ(wnd->boxes[0].text, c.text);
        EXPECT_EQ(wnd->boxes[0].ok, L"我知道了");
        EXPECT_EQ(wnd->IsClosed(), c.quits);
        EXPECT_EQ(wnd->logins, 0);
        if (c.firstRun) {
            EXPECT_FALSE(std::filesystem::exists(tmp / "prog/setup.ini"));  // still unreported
        }
    }
}

// With no setup.ini this is a first run. The answer is readable but carries an error code, so the
// box shows the service's own message instead of the fixed text used for an unreadable answer.
TEST_F(MainWndStartup, ARefusedReportShowsTheServicesMessageAndStoresNothing) {
    Json::Value params;
    params["code"] = 10002;
    params["message"] = "渠道已停用";
    standin().InjectFault("/Box/Server/installReport", "envelope", params);
    Open();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->boxes.empty(); }, 60000));
    uitest::Pump(100);
    EXPECT_EQ(wnd->boxes[0].text, L"渠道已停用");
    EXPECT_FALSE(std::filesystem::exists(tmp / "prog/setup.ini"));
    EXPECT_EQ(Requests("/Box/Version/checkVersion").size(), 0u);
}

// The caption of "我的服务器" is the service's to choose.
TEST_F(MainWndStartup, TheServerButtonTakesItsCaptionFromTheConfiguration) {
    WriteSetupIni("[install]\nreported=1\n");
    Json::Value data;
    data["config"]["mysvr_btntext"] = "开服一览";
    standin().SetData(data);
    Open();
    ASSERT_TRUE(WaitForLogins(1));
    EXPECT_EQ(wnd->m_pm.FindControl(L"mysvr_btn")->GetText(), L"开服一览");
}

TEST_F(MainWndStartup, ClosingTheLoginWindowWithoutALoginQuits) {
    WriteSetupIni("[install]\nreported=1\n");
    // A login result of 0 stands for a window closed without signing in; the count of 1 below
    // shows that the chain did get as far as the login.
    wnd->login = [] { return 0; };
    Open();
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->IsClosed(); }, 60000));
    EXPECT_EQ(wnd->logins, 1);
}

// setup.ini without a window: defaults, and what the writes leave.
TEST_F(MainWndTest, SetupIniKeysHaveTheirDefaultsAndWritesKeepTheOthers) {
    EXPECT_EQ(wnd->ReadSetupReported(), 0);
    EXPECT_EQ(wnd->GetSetupChannel(), L"QLRc7Hn2Xd9Vb4Mk8Tz1Pw6Sq3Fg5Jy0Ua2Ee7");
    EXPECT_EQ(wnd->GetSetupPackageName(), L"queloraplay_green");
    EXPECT_EQ(wnd->ReadHomepageStyle(), 0);

    // Section and key names match in any case, blanks around the equals sign are ignored, and a
    // number is read up to its first non-digit, so "3x" gives 3.
    WriteSetupIni("[Install]\nName=\nREPORTED = 3x\nhomepage_style=1\n");
    EXPECT_EQ(wnd->GetSetupPackageName(), L"queloraplay_green");  // empty counts as missing
    EXPECT_EQ(wnd->ReadSetupReported(), 3);
    EXPECT_EQ(wnd->ReadHomepageStyle(), 1);

    EXPECT_TRUE(wnd->WriteSetupChannel(L"渠道9"));
    EXPECT_TRUE(wnd->WriteHomepageStyle(0));
    EXPECT_EQ(wnd->homepageStyle, 0);
    EXPECT_EQ(wnd->GetSetupChannel(), L"渠道9");
    // The oddly written REPORTED line is still read as 3 after two writes to other keys.
    EXPECT_EQ(wnd->ReadSetupReported(), 3);

    // A style that cannot be written is not taken either.
    std::filesystem::remove(tmp / "prog/setup.ini");
    // A folder under the file's name makes every write fail, whatever rights the test runs with.
    // The file has to be removed first, as the folder cannot take its place otherwise.
    std::filesystem::create_directory(tmp / "prog/setup.ini");
    wnd->homepageStyle = 1;
    EXPECT_FALSE(wnd->WriteHomepageStyle(0));
    EXPECT_EQ(wnd->homepageStyle, 1);
}

TEST_F(MainWndStartup, ACategoryAnswerThatCameAheadOfTheSlidesIsHandledAfterThemFailuresIncluded) {
    struct Case {
        const char* path;  // the unreadable answer
        std::vector<std::wstring> boxes;
        bool tiles;
    } cases[] = {
        {"/Box/Game/getGamesCategory", {L"游戏分类列表获取失败"}, false},
        {"/Box/Game/getGamesCategoryLabels", {L"游戏分类列表标签获取失败"}, true},
    };
    WriteSetupIni("[install]\nreported=1\n");
    SignIn();
    Open();
    ASSERT_TRUE(WaitForLogins(1));
    wnd->modalPumpMs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The window is kept for both cases, so a box left from the first would end the wait for a
        // box at once in the second.
        wnd->boxes.clear();
        // Holding the slides fixes the order of the answers: the unreadable one is sure to arrive
        // first and has to be kept until the release.
        standin().InjectFault("/Box/Slide/getSlides", "hold");
        standin().InjectFault(c.path, "nonjson");
        wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0);  // as the login window posts it
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->HeldCategoryAnswers() == 1; }, 60000));
        EXPECT_TRUE(wnd->boxes.empty()) << "nothing of the categories before the slides";
        standin().Release("/Box/Slide/getSlides");
        ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->boxes.empty(); }, 60000));
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->threads.RunningCount() == 0; }, 60000));
        uitest::Pump(50);
        EXPECT_EQ(wnd->BoxTitles(), c.boxes);
        // Without categories there is nothing to build tiles from; when only the labels fail, the
        // tiles still appear.
        EXPECT_EQ(wnd->FindAs<CContainerUI>(L"all_game_tilelayout")->GetCount() > 0, c.tiles);
        // No answer may stay behind, or the next round's wait for exactly one held answer would
        // count it.
        EXPECT_EQ(wnd->HeldCategoryAnswers(), 0u);
    }
}
