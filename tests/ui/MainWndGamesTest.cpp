// The game rows of the main window: each state a worker's posts put a row
// in (with a picture of each), the failure boxes, the download start's
// checks and record, a paid game, the uninstall from a row and the game
// tool's button. The modal windows of the start are answered by the test;
// the workers are the real ones against the stand-in.
#include <map>

#include "core/Md5.h"
#include "install/InstallRecords.h"
#include "ui/DownloadRows.h"
#include "ui/GamesTestSupport.h"

using namespace cataloguetest;
using namespace gamestest;

namespace {

// A folder as a Windows path of the prefix's Z: drive, escaped for a hive.
std::string RegPath(const std::string& folder) {
    std::string text = "Z:";
    for (char c : folder) text += c == '/' ? std::string("\\\\") : std::string(1, c);
    return text;
}

Json::Value Game(const char* id, const char* name, const char* installType = "0") {
    Json::Value g;
    g["game_id"] = id;
    g["name"] = name;
    g["detail"] = "一段介绍";
    g["size"] = "104857600";
    g["install_type"] = installType;
    g["install_folder"] = name;
    g["file_url"] = "https://127.0.0.1:1/files/missing/game.zip";
    g["file_url_type"] = "0";
    g["lnk_app"] = "bin\\start.exe";
    return g;
}

class MainWndGames : public GamesTest {
protected:
    void LoadDefaultGames() {
        Json::Value list(Json::arrayValue);
        list.append(Game("101", "星海远征"));
        list.append(Game("102", "单机安装版", "1"));
        list.append(Game("12", "HIT2"));
        list.append(Game("15", "暗黑4"));
        LoadGames(list, Category(L"11"));
    }
    static int BarWidth(CContainerUI* row) { return FloatPos(row->GetItemAt(7)).right; }
    // A progress post as a running task sends it; keepGoing false is the
    // last post of a transfer that stopped for a cancel.
    // Game 101 listed with a package the stand-in sends at 4 KB/s, and its
    // download started into folders of the test; the list, for loading again.
    Json::Value StartSlowDownload() {
        const std::string path = "/gen/104857600/slow-game.zip";
        Json::Value slow;
        slow["rate"] = 4096;
        slow["count"] = -1;
        standin().InjectFault(path, "slow", slow);
        Json::Value list(Json::arrayValue);
        list.append(Game("101", "星海远征"));
        list[0]["file_url"] = standin().Url(path);
        LoadGames(list, Category(L"11"));
        SignIn();
        games->chosenDownload = W(tmp / "dl");
        games->chosenInstall = W(tmp / "games");
        wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
        return list;
    }
    static std::unique_ptr<DownloadProgress> Progress(const wchar_t* id, int64_t now, int64_t total, uint32_t thread,
                                                      bool keepGoing = true) {
        DownloadProgress p;
        p.key = id;
        p.now = now;
        p.total = total;
        p.thread_id = thread;
        p.keep_going = keepGoing;
        return Own(p);
    }
    static std::unique_ptr<GameInfo> Record(const wchar_t* id, const wchar_t* name = L"星海远征") {
        GameInfo g;
        g.game_id = id;
        g.name = name;
        g.size = L"104857600";
        g.file_url = "https://127.0.0.1:1/files/missing/game.zip";
        return Own(g);
    }
    static std::wstring Message(const wchar_t* text) { return text; }
    void Shot(const std::string& name) {
        wnd->m_pm.UpdateLayout();
        EXPECT_TRUE(wnd->m_pm.SaveToPng(uitest::ScreenshotPath("game-row-" + name)));
    }
};

} // namespace

TEST_F(MainWndGames, RowsFollowTheirWorkersStageByStage) {
    LoadDefaultGames();
    CContainerUI* row = GameRow(L"101");
    ASSERT_TRUE(row);
    const int64_t total = 104857600;

    wnd->OnGameDownloadProgress(Progress(L"101", total / 2, total, 7), 2049);
    EXPECT_EQ(row->GetBkColor(), rows::kRunningRow);
    EXPECT_EQ(ChildText(row, 3), L"2.00 M/S");
    EXPECT_EQ(ChildText(row, 4), L"50MB/100MB");
    EXPECT_EQ(ChildText(row, 5), L"已下载50.0%");
    EXPECT_EQ(BarWidth(row), 371);
    EXPECT_EQ(row->GetItemAt(8)->GetTag(), 7);
    EXPECT_TRUE(Shown(row, 8));
    EXPECT_FALSE(Shown(row, 6));
    EXPECT_FALSE(Shown(row, 9));
    EXPECT_FALSE(Shown(row, 10));
    Shot("download");

    // A setup game's row has no start menu: child 10 is its version label,
    // which a download leaves alone.
    CContainerUI* setup = GameRow(L"102");
    setup->GetItemAt(9)->SetVisible(true);
    wnd->OnGameDownloadProgress(Progress(L"102", 0, 0, 8), 2048);
    EXPECT_EQ(ChildText(setup, 3), L"2048 KB/S");
    EXPECT_EQ(ChildText(setup, 5), L"已下载0.0%");
    EXPECT_FALSE(Shown(setup, 9));
    EXPECT_EQ(setup->GetItemAt(10)->GetName(), L"game_version_label");

    struct Stage {
        std::function<void()> post;
        const wchar_t* state;
        const wchar_t* status;
        int bar;
        const char* shot;
    };
    const Stage stages[] = {
        {[&] { wnd->OnGameWaitVerify(Message(L"101")); }, L"等待校验", L"等待校验", 5, "wait-verify"},
        {[&] { wnd->OnGameVerifyProgress(Progress(L"101", total / 4, total, 7), 300); }, L"300 KB/S", L"校验中25.0%",
         185, "verify"},
        {[&] { wnd->OnGameWaitUnzip(Record(L"101")); }, L"等待解压", L"等待解压", 5, "wait-unzip"},
        {[&] { wnd->OnGameUnzipProgress(Progress(L"101", total, total, 7), 5000); }, L"4.88 M/S", L"解压中100.0%", 743,
         "unzip"},
    };
    for (const Stage& s : stages) {
        s.post();
        EXPECT_EQ(ChildText(row, 3), s.state) << s.shot;
        EXPECT_EQ(ChildText(row, 5), s.status) << s.shot;
        EXPECT_EQ(BarWidth(row), s.bar) << s.shot;
        EXPECT_TRUE(Shown(row, 7) && Shown(row, 8)) << s.shot;
        Shot(s.shot);
    }

    // Installed: the record, the start button with its menu, the desktop entry.
    wnd->OnGameInstalled(Record(L"101"));
    EXPECT_EQ(row->GetBkColor(), 0u);
    EXPECT_EQ(ChildText(row, 4), L"100MB");
    EXPECT_EQ(ChildText(row, 5), L"已安装");
    EXPECT_FALSE(Shown(row, 3) || Shown(row, 6) || Shown(row, 7) || Shown(row, 8));
    EXPECT_TRUE(Shown(row, 9) && Shown(row, 10));
    EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"1");
    EXPECT_TRUE(g_file_test((tmp / "Desktop/星海远征.desktop").c_str(), G_FILE_TEST_EXISTS));
    Shot("installed");

    // A progress post for a game the list no longer shows changes nothing.
    wnd->OnGameDownloadProgress(Progress(L"999", 1, 2, 9), 1);
    EXPECT_EQ(ChildText(row, 5), L"已安装");

    // A paid game counts one download off at the service.
    std::unique_ptr<GameInfo> paid = Record(L"101");
    paid->charge_type = L"1";
    wnd->OnGameInstalled(std::move(paid));
    ASSERT_TRUE(uitest::PumpUntil([] { return standin().RequestsTo("/Box/Game/deductingDownloads").size() == 1; },
                                  60000));
    const Json::Value requests = standin().RequestsTo("/Box/Game/deductingDownloads");
    std::map<std::string, std::string> fields;
    for (const auto& f : requests[0]["fields"]) fields[f[0].asString()] = f[1].asString();
    EXPECT_EQ(fields["parallelism_id"], "101");
    EXPECT_EQ(fields["type"], "2");
}

TEST_F(MainWndGames, ALauncherFileTooDeepToReadLeavesTheRestOfTheInstall) {
    // The prefix names its roaming folder; the Nexon Launcher's list there is
    // nested past what the JSON reader takes.
    const std::string prefix = tmp / "no-prefix";
    testsupport::WriteFile(prefix + "/user.reg",
                           "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
                           "Explorer\\\\Shell Folders] 0\n\"AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Roaming\"\n");
    testsupport::WriteFile(prefix + "/dosdevices/.keep", "");
    ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
    const std::string db = prefix + "/drive_c/users/me/AppData/Roaming/NexonLauncher/installed-apps.db";
    const std::string deep = "{\"installedApps\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    testsupport::WriteFile(db, deep);
    const std::string folder = prefix + "/drive_c/Games/HIT2/";
    install::WriteItemFolders(install::RecordKind::Game, L"12", W(folder), W(folder));
    LoadDefaultGames();

    // A paid game 12: recorded, its row installed, the balloon shown, and its
    // download counted.
    std::unique_ptr<GameInfo> paid = Record(L"12", L"HIT2");
    paid->charge_type = L"1";
    wnd->OnGameInstalled(std::move(paid));
    EXPECT_EQ(ConfigValue(L"game_12", L"installed"), L"1");
    EXPECT_EQ(ChildText(GameRow(L"12"), 5), L"已安装");
    EXPECT_EQ(wnd->tray.BalloonTitle(), L"安装成功！");
    EXPECT_EQ(wnd->tray.BalloonText(), L"HIT2");
    ASSERT_TRUE(uitest::PumpUntil([] { return standin().RequestsTo("/Box/Game/deductingDownloads").size() == 1; },
                                  60000));
    EXPECT_EQ(testsupport::ReadFile(db), deep);
}

TEST_F(MainWndGames, ACancelledRowIsNotRedrawnByTheTransfersLastPost) {
    LoadDefaultGames();
    CContainerUI* row = GameRow(L"101");
    wnd->OnGameDownloadProgress(Progress(L"101", 10, 100, 7), 100);
    wnd->CancelGameDownload(row->GetItemAt(8));
    EXPECT_EQ(ChildText(row, 5), L"已取消");

    wnd->OnGameDownloadProgress(Progress(L"101", 20, 100, 7, false), 100);
    EXPECT_TRUE(Shown(row, 6));
    EXPECT_FALSE(Shown(row, 3) || Shown(row, 5) || Shown(row, 7) || Shown(row, 8));
    EXPECT_EQ(row->GetBkColor(), 0u);
    EXPECT_EQ(ChildText(row, 4), L"100MB");

    // A task the cancel missed (it had not registered yet) runs on and shows so.
    wnd->OnGameDownloadProgress(Progress(L"101", 30, 100, 7), 100);
    EXPECT_EQ(ChildText(row, 5), L"已下载30.0%");
    EXPECT_FALSE(Shown(row, 6));
}

// A progress post already on its way when the user cancels (made while the
// transfer still ran) comes after the cancel: the row stays cancelled,
// while the worker stops and after it ended.
TEST_F(MainWndGames, APostOnItsWayWhenTheUserCancelsLeavesTheRowCancelled) {
    StartSlowDownload();
    const auto worker = static_cast<uint32_t>(GameRow(L"101")->GetItemAt(8)->GetTag());
    ASSERT_NE(worker, 0u);
    ASSERT_TRUE(uitest::PumpUntil([] { return g_Data.GetDownloadCount() == 1; }, 60000));

    wnd->CancelGameDownload(GameRow(L"101")->GetItemAt(8));
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "after the worker ended" : "while it stops");
        if (ended) {
            ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->threads.GetThreadFunc(worker); }, 60000));
        }
        wnd->OnGameDownloadProgress(Progress(L"101", 20, 100, worker), 100);
        CContainerUI* row = GameRow(L"101");
        EXPECT_TRUE(Shown(row, 6)) << "the download button";
        EXPECT_FALSE(Shown(row, 5) || Shown(row, 8));
        EXPECT_EQ(row->GetBkColor(), 0u);
    }
}

// A list built anew while a game downloads offers its button again; a click
// on it shows the running task instead of starting a second worker on the
// same files.
TEST_F(MainWndGames, ASecondClickWhileTheGameDownloadsStartsNoSecondWorker) {
    const Json::Value list = StartSlowDownload();
    const intptr_t worker = GameRow(L"101")->GetItemAt(8)->GetTag();
    ASSERT_NE(worker, 0);
    // Transferring: from here on a cancel reaches it.
    ASSERT_TRUE(uitest::PumpUntil([] { return g_Data.GetDownloadCount() == 1; }, 60000));

    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->IsGameQueryBusy(); }, 60000));
    LoadGames(list, Category(L"11"));
    ASSERT_TRUE(Shown(GameRow(L"101"), 6));
    games->calls.clear();
    wnd->boxes.clear();
    wnd->answers = {1};  // were the download folder's part questioned: "继续"
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_TRUE(games->calls.empty()) << "no folder window, no second worker";
    EXPECT_TRUE(wnd->boxes.empty());
    EXPECT_EQ(ChildText(GameRow(L"101"), 5), L"等待开始");
    EXPECT_FALSE(Shown(GameRow(L"101"), 6));
    EXPECT_EQ(GameRow(L"101")->GetItemAt(8)->GetTag(), worker);

    // Once that task has ended, a click starts the next one.
    wnd->CancelGameDownload(GameRow(L"101")->GetItemAt(8));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->threads.GetThreadFunc(static_cast<uint32_t>(worker)); }, 60000));
    wnd->answers = {1};
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_EQ(games->calls, std::vector<std::wstring>{L"folders 101"});
    EXPECT_NE(GameRow(L"101")->GetItemAt(8)->GetTag(), worker);
    EXPECT_NE(GameRow(L"101")->GetItemAt(8)->GetTag(), 0);
}

TEST_F(MainWndGames, FailuresResetTheRowAndTellTheUserByRegion) {
    LoadDefaultGames();
    CContainerUI* row = GameRow(L"101");
    struct Case {
        const char* region;
        std::function<void()> post;
        const wchar_t* status;
        const wchar_t* box;  // null: no box
    };
    const Case cases[] = {
        {"0", [&] { wnd->OnGameDownloadFailed(Record(L"101"), Message(L"下载出错！(0x7)")); }, L"下载失败",
         L"下载出错！(0x7)"},
        {"1", [&] { wnd->OnGameDownloadRefused(Record(L"101"), Message(L"下载出错，用户下载次数用完！")); },
         L"下载失败", L"下载失败，请从网盘下载"},
        {"0", [&] { wnd->OnGameDownloadFailed(Record(L"101"), Message(L"")); }, L"下载失败", nullptr},
        {"", [&] { wnd->OnGameDownloadFailed(Record(L"101"), Message(L"x")); }, L"下载失败", nullptr},
        {"0", [&] { wnd->OnGameUnzipFailed(Record(L"101"), Message(L"")); }, L"解压失败", L"解压失败，请检查磁盘空间！"},
        {"1", [&] { wnd->OnGameUnzipFailed(Record(L"101"), Message(L"未找到wine，无法运行Windows程序！")); },
         L"解压失败", L"未找到wine，无法运行Windows程序！"},
    };
    for (const Case& c : cases) {
        g_Data.SetIsOverseas(c.region);
        wnd->OnGameWaitUnzip(Record(L"101"));
        wnd->boxes.clear();
        c.post();
        EXPECT_EQ(ChildText(row, 5), c.status);
        EXPECT_TRUE(Shown(row, 6));
        EXPECT_FALSE(Shown(row, 3) || Shown(row, 7) || Shown(row, 8));
        ASSERT_EQ(wnd->boxes.size(), c.box ? 1u : 0u) << c.region;
        if (c.box) {
            EXPECT_EQ(wnd->boxes[0].text, c.box);
            EXPECT_EQ(wnd->boxes[0].title, L"星海远征");
        }
    }
    Shot("unzip-failed");

    // A game the list does not show still gets its box.
    g_Data.SetIsOverseas("0");
    wnd->boxes.clear();
    wnd->OnGameDownloadFailed(Record(L"999", L"别的游戏"), Message(L"文件大小获取失败！"));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"别的游戏");
}

TEST_F(MainWndGames, AWrongDigestOffersToDeleteThePackage) {
    LoadDefaultGames();
    const std::string folder = tmp / "downloads";
    install::WriteItemFolders(install::RecordKind::Game, L"101", W(folder), W(tmp / "games"));
    const std::string package = folder + "/game.zip";
    for (unsigned answer : {2u, 1u}) {
        testsupport::WriteFile(package, "bad bytes");
        testsupport::WriteFile(package + ".part", "bad");
        testsupport::WriteFile(folder + "/other.txt", "the user's");
        wnd->boxes.clear();
        wnd->answers = {answer};
        wnd->OnGameVerifyFailed(Record(L"101"), Message(L"校验失败！"));
        EXPECT_EQ(ChildText(GameRow(L"101"), 5), L"校验失败");
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].text, L"校验失败，是否删除错误的安装包？");
        EXPECT_EQ(wnd->boxes[0].ok, L"删除");
        EXPECT_EQ(wnd->boxes[0].cancel, L"暂不删除");
        const bool kept = answer != 1;
        EXPECT_EQ(g_file_test(package.c_str(), G_FILE_TEST_EXISTS), kept);
        EXPECT_EQ(g_file_test((package + ".part").c_str(), G_FILE_TEST_EXISTS), kept);
        EXPECT_TRUE(g_file_test((folder + "/other.txt").c_str(), G_FILE_TEST_EXISTS));
    }
    Shot("verify-failed");
}

TEST_F(MainWndGames, TheStartStopsAtEachCheckAndRecordsOnlyACompleteChoice) {
    LoadDefaultGames();
    const auto click = [&](const wchar_t* id) {
        wnd->boxes.clear();
        games->calls.clear();
        wnd->StartGameDownload(GameRow(id)->GetItemAt(6));
    };
    // Signed out: the login window, nothing else.
    click(L"101");
    EXPECT_EQ(wnd->logins, 1);
    EXPECT_TRUE(games->calls.empty());
    SignIn();

    // Game 12 without its launcher (the prefix has none).
    click(L"12");
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"未检测到Nexon");
    EXPECT_EQ(wnd->boxes[0].text, L"请先安装Nexon台服！");
    EXPECT_TRUE(games->calls.empty());

    const std::string downloads = tmp / "dl/星海远征", installs = tmp / "games/星海远征";
    struct Case {
        int pathResult;
        std::wstring download, install;
        const wchar_t* boxTitle;  // null: no box
        const wchar_t* boxText;
    };
    const Case refused[] = {
        {0, W(downloads), W(installs), nullptr, nullptr},
        {1, L"", W(installs), L"无法下载到此目录", L"路径不能为空！"},
        {1, W(downloads), L"", L"无法安装到此目录", L"路径不能为空！"},
    };
    for (const Case& c : refused) {
        games->pathResult = c.pathResult;
        games->chosenDownload = c.download;
        games->chosenInstall = c.install;
        click(L"101");
        EXPECT_EQ(games->calls, std::vector<std::wstring>{L"folders 101"});
        ASSERT_EQ(wnd->boxes.size(), c.boxTitle ? 1u : 0u);
        if (c.boxTitle) {
            EXPECT_EQ(wnd->boxes[0].title, c.boxTitle);
            EXPECT_EQ(wnd->boxes[0].text, c.boxText);
        }
        EXPECT_EQ(Config().find("game_101"), std::string::npos);
    }

    // Files of the player's own in the folders are not the game's: no
    // question, and "取消" of the folder window stops.
    testsupport::WriteFile(downloads + "/notes.txt", "mine");
    games->pathResult = 1;
    games->chosenDownload = W(downloads);
    games->chosenInstall = W(installs);
    // What the game's earlier install brought, still there, is a question;
    // "取消" stops.
    install::RecordInstalledEntries(install::RecordKind::Game, L"101", W(installs), {L"bin"});
    testsupport::WriteFile(installs + "/bin/start.exe", "MZ");
    wnd->answers = {2};
    click(L"101");
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"提示");
    EXPECT_EQ(wnd->boxes[0].type, 2);
    EXPECT_EQ(ConfigValue(L"game_101", L"path"), L"");

    // "继续": the folders are recorded with their "/" and the worker starts
    // with the row waiting.
    wnd->answers = {1};
    click(L"101");
    EXPECT_EQ(ConfigValue(L"game_101", L"path"), W(downloads) + L"/");
    EXPECT_EQ(ConfigValue(L"game_101", L"install_path"), W(installs) + L"/");
    CContainerUI* row = GameRow(L"101");
    EXPECT_EQ(ChildText(row, 3), L"等待");
    EXPECT_EQ(ChildText(row, 5), L"等待开始");
    EXPECT_FALSE(Shown(row, 6));
    EXPECT_NE(row->GetItemAt(8)->GetTag(), 0);
    EXPECT_EQ(BarWidth(row), 5);
    Shot("waiting");
    // The stand-in has no such package: the worker's failure comes back.
    ASSERT_TRUE(uitest::PumpUntil([&] { return ChildText(GameRow(L"101"), 5) == L"下载失败"; }, 60000));

    // Game 15's body goes into a folder named D4R_ENRU (checked before the
    // folders are recorded); here its launcher is taken as there.
    testsupport::WriteFile(tmp / "no-prefix/system.reg",
                           "WINE REGISTRY Version 2\n\n[Software\\\\d0673521-1e7c-5647-8f72-b2cae5719a78]\n"
                           "\"InstallLocation\"=\"" + RegPath(tmp / "rnl") + "\"\n");
    testsupport::WriteFile(tmp / "rnl/ReflectionNetworkLauncher.exe", "MZ");
    testsupport::WriteFile(tmp / "no-prefix/dosdevices/.keep", "");
    ASSERT_EQ(::symlink("/", (tmp / "no-prefix/dosdevices/z:").c_str()), 0);
    games->chosenInstall = W(tmp / "games/d4r_enru");
    click(L"15");
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"本体安装的目录名必须为D4R_ENRU");
    EXPECT_EQ(Config().find("game_15"), std::string::npos);
}

TEST_F(MainWndGames, AGameThatIsOnlyALinkIsReportedWithoutFolders) {
    Json::Value list(Json::arrayValue);
    list.append(Game("101", "星海远征"));
    list[0]["file_url_type"] = "2";
    // Not a web address: nothing is opened, the report still goes.
    list[0]["file_url"] = "url.dll,FileProtocolHandler file:///etc/passwd";
    LoadGames(list, Category(L"11"));
    SignIn(standin().CreateSession("20001"));
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_TRUE(games->calls.empty());
    const Json::Value reports = standin().RequestsTo("/Box/Server/downReport");
    ASSERT_EQ(reports.size(), 1u);
    std::map<std::string, std::string> f;
    for (const auto& field : reports[0]["fields"]) f[field[0].asString()] = field[1].asString();
    EXPECT_EQ(f["object_id"], "101");
    EXPECT_EQ(f["op_type"] + f["op_status"] + f["code"] + f["down_flows"], "1100");
    EXPECT_EQ(ChildText(GameRow(L"101"), 5), L"");
    EXPECT_EQ(Config(), "");
}

// Game 13 is the Nexon launcher itself: its row shows it installed when the
// prefix names the launcher's folder and the launcher is there, whatever
// "config.ini" says of game 13.
TEST_F(MainWndGames, TheNexonLaunchersRowAsksThePrefixForTheLauncher) {
    const std::string prefix = tmp / "no-prefix";
    const std::string folder = prefix + "/drive_c/Nexon/Launcher";
    testsupport::WriteFile(prefix + "/dosdevices/.keep", "");
    ASSERT_EQ(::symlink("/", (prefix + "/dosdevices/z:").c_str()), 0);
    struct Case {
        bool launcherThere;
        bool recorded;  // "config.ini" says game 13 is installed, into a folder with files
        bool installed;
    } cases[] = {{true, false, true}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.launcherThere) + std::to_string(c.recorded));
        std::filesystem::remove_all(folder);
        std::remove((prefix + "/user.reg").c_str());
        if (c.launcherThere) {
            testsupport::WriteFile(folder + "/nexon_launcher.exe", "MZ");
            testsupport::WriteFile(prefix + "/user.reg", "WINE REGISTRY Version 2\n\n[Software\\\\Nexon Launcher] 0\n"
                                                         "\"Install Directory\"=\"" + RegPath(folder) + "\"\n");
        }
        std::remove(ConfigPath().c_str());
        if (c.recorded) {
            testsupport::WriteFile(folder + "/other.txt", "x");
            install::WriteItemFolders(install::RecordKind::Game, L"13", W(folder), W(folder));
            install::SetItemInstalled(install::RecordKind::Game, L"13", true);
        }
        Json::Value list(Json::arrayValue);
        list.append(Game("13", "Nexon台服"));
        LoadGames(list, Category(L"11"));
        CContainerUI* row = GameRow(L"13");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Shown(row, 6), !c.installed) << "the download button";
        EXPECT_EQ(Shown(row, 9), c.installed) << "the start button";
        wnd->gamePages.clear();
    }
}

TEST_F(MainWndGames, ALauncherSetupThatLeftNoLauncherPutsItsRowBack) {
    Json::Value list(Json::arrayValue);
    list.append(Game("13", "Nexon台服"));
    list.append(Game("12", "HIT2"));
    LoadGames(list, Category(L"11"));
    wnd->OnGameWaitUnzip(Record(L"13", L"Nexon台服"));
    wnd->OnNexonLauncherInstalled(Record(L"13", L"Nexon台服"));
    CContainerUI* row = GameRow(L"13");
    EXPECT_EQ(ChildText(row, 5), L"取消安装");
    EXPECT_FALSE(Shown(row, 5) || Shown(row, 7) || Shown(row, 8));
    EXPECT_TRUE(Shown(row, 6));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"Nexon台服");
    EXPECT_EQ(wnd->boxes[0].text, L"未检测到Nexon安装成功");
    EXPECT_EQ(Config().find("game_1"), std::string::npos);
    EXPECT_EQ(ChildText(GameRow(L"12"), 5), L"") << "the game played through it waits";
}

TEST_F(MainWndGames, APaidGameIsPaidForBeforeItsFolders) {
    Json::Value list(Json::arrayValue);
    list.append(Game("101", "星海远征"));
    list[0]["charge_type"] = "1";
    list[0]["residue_time"] = "0";
    LoadGames(list, Category(L"11"));
    SignIn();
    EXPECT_EQ(ChildText(GameRow(L"101"), 6), L"付费下载");
    games->pathResult = 0;

    games->payResult = 0;
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_EQ(games->calls, std::vector<std::wstring>{L"pay 101"});
    EXPECT_EQ(ChildText(GameRow(L"101"), 6), L"付费下载");

    games->calls.clear();
    games->payResult = 1;
    games->payBought = 3;
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_EQ(games->calls, (std::vector<std::wstring>{L"pay 101", L"folders 101"}));
    EXPECT_EQ(ChildText(GameRow(L"101"), 6), L"下载");
    EXPECT_EQ(reinterpret_cast<const GameInfo*>(GameRow(L"101")->GetTag())->residue_time, 3);

    // Downloads left: no payment window.
    games->calls.clear();
    wnd->StartGameDownload(GameRow(L"101")->GetItemAt(6));
    EXPECT_EQ(games->calls, std::vector<std::wstring>{L"folders 101"});
}

TEST_F(MainWndGames, AnUninstallDeletesTheFolderButThePackageAndResetsTheRow) {
    const std::string folder = tmp / "games/星海远征";
    testsupport::WriteFile(folder + "/bin/start.exe", "MZ");
    testsupport::WriteFile(folder + "/game.zip", "the package, downloaded into the game's folder");
    install::WriteItemFolders(install::RecordKind::Game, L"101", W(folder) + L"/", W(folder) + L"/");
    install::SetItemInstalled(install::RecordKind::Game, L"101", true);
    testsupport::WriteFile(tmp / "Desktop/星海远征.desktop", "[Desktop Entry]\n");
    LoadDefaultGames();
    CContainerUI* row = GameRow(L"101");
    ASSERT_TRUE(Shown(row, 9));

    // The row menu's "我要卸载", as its arrow opened it.
    CControlUI* entry = wnd->m_pm.FindControl(L"unins_gamelistmenu");
    const auto uninstall = [&] {
        Click(row->GetItemAt(10));
        EXPECT_EQ(entry->GetTag(), reinterpret_cast<intptr_t>(row->GetItemAt(10)));
        Click(entry);
    };
    // The folder is the game's own: everything in it came with the game.
    ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Game, L"101", W(folder), {L"bin", L"game.zip"}));
    // The folder view closed, then the question declined: nothing changes.
    for (int view : {0, 1}) {
        games->viewResult = view;
        wnd->answers = {2};
        uninstall();
        EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"1");
    }
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text,
              L"将把【" + W(folder) + L"/】文件夹下的所有文件（共3个文件和文件夹）移到回收站，确定卸载吗？");

    // Confirmed: to the Trash, sparing the package; then the offer to undo,
    // taken: the game's files, its record, its row and its desktop entry are
    // as they were.
    wnd->boxes.clear();
    games->viewResult = 1;
    wnd->answers = {1, 2};
    uninstall();
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->boxes.size() == 2; }, 60000));
    EXPECT_EQ(wnd->boxes[1].text, L"已将1项移到回收站");
    Shot("uninstall-undone");
    EXPECT_TRUE(g_file_test((folder + "/game.zip").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(testsupport::ReadFile(folder + "/bin/start.exe"), "MZ");
    EXPECT_EQ(ChildText(row, 5), L"已安装");
    EXPECT_TRUE(g_file_test((tmp / "Desktop/星海远征.desktop").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"1");
}

TEST_F(MainWndGames, AnUninstallOfAProtectedFolderDeletesNothingAndSaysSo) {
    const std::string home = tmp / "home";
    testsupport::WriteFile(home + "/keep.txt", "the user's");
    testsupport::ScopedEnv homeEnv("HOME", home);
    install::WriteItemFolders(install::RecordKind::Game, L"101", W(home), W(home));
    install::SetItemInstalled(install::RecordKind::Game, L"101", true);
    LoadDefaultGames();
    games->viewResult = 1;
    wnd->answers = {2};
    wnd->UninstallGame(GameRow(L"101")->GetItemAt(9));
    // Never offered: the box says nothing was deleted, and where to look.
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"没有找到该游戏的文件记录，未删除任何文件。\n【" + W(home) + L"/】");
    EXPECT_EQ(wnd->boxes[0].ok, L"打开文件夹");
    EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"1");
    EXPECT_TRUE(g_file_test((home + "/keep.txt").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(MainWndGames, TheGameToolStartsOnlyAVerifiedCopyAndSaysWhyItCannot) {
    testsupport::ScopedEnv path("PATH", "/nonexistent");  // no wine
    const std::string tool = "MZ a tool";
    CategoryInfo category = Category(L"11", L"星海远征");
    category.tool_url = L"https://127.0.0.1:1/files/tools/tool.exe";
    category.tool_md5 = platform::FromUtf8(CMd5A().HashString(tool));
    Json::Value list(Json::arrayValue);
    list.append(Game("101", "星海远征"));
    LoadGames(list, category);
    CControlUI* button = wnd->m_pm.FindControl(L"plugin_helper");
    const auto click = [&] {
        wnd->boxes.clear();
        Click(button);
    };

    // The verified copy starts once the worker checked it; here without wine,
    // which the box says.
    testsupport::WriteFile(tmp / "prog/Tarnwick/tool.exe", tool);
    click();
    EXPECT_FALSE(button->IsEnabled());
    ASSERT_TRUE(uitest::PumpUntil([&] { return button->IsEnabled(); }, 60000));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"启动补丁工具");
    EXPECT_EQ(wnd->boxes[0].text, L"启动补丁工具程序失败。\n未找到wine，无法运行Windows程序！");

    // Another copy is deleted and fetched again; the button waits for it.
    testsupport::WriteFile(tmp / "prog/Tarnwick/tool.exe", "MZ something else");
    click();
    EXPECT_FALSE(button->IsEnabled());
    ASSERT_TRUE(uitest::PumpUntil([&] { return button->IsEnabled(); }, 60000));
    EXPECT_FALSE(g_file_test((tmp / "prog/Tarnwick/tool.exe").c_str(), G_FILE_TEST_EXISTS));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"星海远征");
    EXPECT_EQ(wnd->boxes[0].text, L"文件大小获取失败！\n网络连接失败，请检查网络后重试");

    // The bar on the page grows with the download, only on the tool's page.
    DownloadProgress p;
    p.kind = 5;
    p.item = 11;
    p.now = 30;
    p.total = 120;
    wnd->OnGameToolDownloadProgress(Own(p), 0);
    CControlUI* bar = wnd->m_pm.FindControl(L"plugin_helper_process");
    EXPECT_TRUE(bar->IsOwnVisible());
    EXPECT_EQ(FloatPos(bar), (UiRect{0, 0, 30, 4}));
    Shot("tool-progress");
    p.item = 12;
    p.now = 120;
    wnd->OnGameToolDownloadProgress(Own(p), 0);
    EXPECT_EQ(FloatPos(bar).right, 30);
    wnd->OnGameToolDownloadFailed(Own(category), std::wstring());
    EXPECT_FALSE(bar->IsOwnVisible());

    // A page without a tool says so and leaves add mode as it was.
    Json::Value none(Json::arrayValue);
    LoadGames(none, Category(L"12"));
    wnd->SetAddMode(true);
    click();
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"暂时没有支持该游戏的工具！");
    EXPECT_TRUE(wnd->IsAddMode());
}
