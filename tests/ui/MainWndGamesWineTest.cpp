// Games from their row's button to what is on disk, through the real
// workers, the stand-in's packages and real Windows programs in a Wine
// prefix of the test's own: a zip game unpacked, recorded, started and
// uninstalled; a setup run; each launcher installed before the game played
// through it, whose launcher file then names it with a Windows path; the
// game tool fetched and started with its sealed argument.
#include <json/reader.h>

#include "core/Xxtea.h"
#include "install/GameTool.h"
#include "install/InstallRecords.h"
#include "support/WinePrefix.h"
#include "ui/GamesTestSupport.h"

using namespace cataloguetest;
using namespace gamestest;

namespace {

class MainWndGamesWine : public GamesTest {
protected:
    static void SetUpTestSuite() {
        MainWndTest::SetUpTestSuite();
        ShareProgramsFolder();
        Json::Reader().parse(standin().Get("/files/installers/index.json"), installers, false);
    }

    void SetUp() override {
        GamesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        winePrefix.reset();
        prefix.emplace();
        ShareProgramsFolder();
        SignIn(standin().CreateSession("20001"));
        games->viewResult = 1;
    }
    void TearDown() override {
        GamesTest::TearDown();
        prefix.reset();
    }

    // The stand-in's data forgets the programs' folder at every reset.
    static void ShareProgramsFolder() {
        Json::Value data;
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        standin().SetData(data);
    }

    // A game of the catalogue whose package is the stand-in's installer `name`.
    static Json::Value Game(const std::string& name, const char* id, const char* title, const char* installType = "0") {
        const Json::Value& p = installers[name];
        Json::Value g;
        g["game_id"] = id;
        g["name"] = title;
        g["size"] = std::to_string(p["size"].asInt64());
        g["install_type"] = installType;
        g["install_folder"] = title;
        g["file_url"] = standin().Url(p["path"].asString());
        g["file_md5"] = p["md5"].asString();
        g["file_url_type"] = "1";
        g["cdn_url_type"] = "2";
        g["lnk_app"] = "bin\\start.exe";
        return g;
    }
    std::wstring Status(const wchar_t* id) {
        CContainerUI* row = GameRow(id);
        return row ? row->GetItemAt(5)->GetText() : L"";
    }
    // A download started from the row's button, with these folders chosen.
    void Download(const wchar_t* id, const std::string& downloadFolder, const std::string& installFolder) {
        games->chosenDownload = W(downloadFolder);
        games->chosenInstall = W(installFolder);
        Click(GameRow(id)->GetItemAt(6));
    }
    // Until the row reads status, or a failure it will not come back from.
    bool UntilStatus(const wchar_t* id, const wchar_t* status, int ms = 120000) {
        uitest::PumpUntil(
            [&] {
                const std::wstring now = Status(id);
                return now == status || (now.find(L"失败") != std::wstring::npos && now != L"取消安装");
            },
            ms);
        if (Status(id) == status) return true;
        for (const auto& box : wnd->boxes) ADD_FAILURE() << platform::ToUtf8(box.title + L": " + box.text);
        return false;
    }
    static Json::Value ReadJson(const std::string& path) {
        Json::Value root;
        EXPECT_TRUE(Json::Reader().parse(testsupport::ReadFile(path), root, false)) << path;
        return root;
    }

    static inline Json::Value installers;
    std::optional<testsupport::WinePrefix> prefix;
};

} // namespace

TEST_F(MainWndGamesWine, AZipGameInstallsStartsThroughWineAndUninstalls) {
    Json::Value list(Json::arrayValue);
    list.append(Game("game.zip", "101", "星海远征"));
    CategoryInfo category = Category(L"11", L"星海远征");
    const Json::Value& tool = installers["tool.exe"];
    category.tool_url = platform::FromUtf8(standin().Url(tool["path"].asString()));
    category.tool_md5 = platform::FromUtf8(tool["md5"].asString());
    LoadGames(list, category);

    const std::string folder = prefix->DriveC() + "/Games/星海远征";
    Download(L"101", tmp / "downloads", folder);
    ASSERT_TRUE(UntilStatus(L"101", L"已安装")) << platform::ToUtf8(Status(L"101"));
    EXPECT_TRUE(Exists(folder + "/bin/start.exe"));
    EXPECT_TRUE(Exists(folder + "/data/level1.dat"));
    EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"1");
    EXPECT_TRUE(Exists(tmp / "Desktop/星海远征.desktop"));

    // Its start button runs the unpacked Windows program in the prefix.
    Click(GameRow(L"101")->GetItemAt(9));
    EXPECT_TRUE(wnd->boxes.empty());
    prefix->Flush();
    EXPECT_TRUE(Exists(folder + "/bin/start.exe.args"));

    // The page's game tool: fetched, checked and started with its argument.
    CControlUI* helper = wnd->m_pm.FindControl(L"plugin_helper");
    Click(helper);
    ASSERT_TRUE(uitest::PumpUntil([&] { return helper->IsEnabled(); }, 60000));
    EXPECT_TRUE(wnd->boxes.empty());
    prefix->Flush();
    const std::string commandLine = testsupport::ReadFile(tmp / "prog/Tarnwick/tool.exe.args");
    const std::string sealed = commandLine.substr(commandLine.rfind(' ') + 1);
    EXPECT_EQ(DecryptFromBase64(sealed, install::kGameToolKey), std::to_string(::getpid()) + "|");

    // The uninstall from the row's menu removes the folder.
    wnd->answers = {1};
    Click(GameRow(L"101")->GetItemAt(10));
    Click(wnd->m_pm.FindControl(L"unins_gamelistmenu"));
    // Once the files are in the Trash: the row, the record, and (the undo
    // not taken) the desktop entry.
    EXPECT_TRUE(uitest::PumpUntil([&] { return Status(L"101") == L"已卸载"; }, 60000));
    EXPECT_EQ(ConfigValue(L"game_101", L"installed"), L"0");
    EXPECT_TRUE(uitest::PumpUntil([&] { return !Exists(tmp / "Desktop/星海远征.desktop"); }, 60000));
}

TEST_F(MainWndGamesWine, ASetupGameRunsThroughWineAndWithoutWineSaysSo) {
    Json::Value list(Json::arrayValue);
    list.append(Game("game-setup.exe", "102", "单机安装版", "1"));
    LoadGames(list, Category(L"11"));
    {
        testsupport::ScopedEnv path("PATH", "/nonexistent");
        Download(L"102", tmp / "downloads", tmp / "downloads");
        ASSERT_TRUE(UntilStatus(L"102", L"解压失败"));
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].text, L"未找到wine，无法运行Windows程序！");
    }
    Download(L"102", tmp / "downloads", tmp / "downloads");
    ASSERT_TRUE(UntilStatus(L"102", L"已安装")) << platform::ToUtf8(Status(L"102"));
    EXPECT_TRUE(GameRow(L"102")->GetItemAt(9)->IsOwnVisible());  // its "查看"
    prefix->Flush();
    EXPECT_TRUE(Exists(prefix->DriveC() + "/Games/QueloraSetupGame/installed.txt"));
}

TEST_F(MainWndGamesWine, EachLauncherIsInstalledBeforeTheGamePlayedThroughIt) {
    Json::Value list(Json::arrayValue);
    list.append(Game("nexon-setup.exe", "13", "Nexon台服"));
    list.append(Game("hit2.zip", "12", "HIT2"));
    list.append(Game("reflection-setup.exe", "16", "ReflectionNetworkLauncher"));
    list.append(Game("d4.zip", "15", "暗黑4"));
    LoadGames(list, Category(L"11"));

    // Game 12 asks for its launcher first.
    Download(L"12", tmp / "dl", prefix->DriveC() + "/Nexon Games/HIT2");
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"未检测到Nexon");

    // The launcher's setup runs; its row shows it installed and game 12
    // follows into the launcher's folders.
    const std::string hit2 = prefix->DriveC() + "/Nexon Games/HIT2";
    Download(L"13", hit2, hit2);
    ASSERT_TRUE(UntilStatus(L"13", L"安装成功"));
    EXPECT_EQ(ConfigValue(L"game_13", L"installed"), L"1");
    ASSERT_TRUE(UntilStatus(L"12", L"已安装"));
    EXPECT_TRUE(Exists(hit2 + "/appdata/HIT2.exe"));
    const Json::Value apps = ReadJson(prefix->AppData() + "/NexonLauncher/installed-apps.db");
    EXPECT_EQ(apps["installedApps"]["59767"]["installRootPath"].asString(), "C:\\Nexon Games\\HIT2\\");
    EXPECT_EQ(apps["installedApps"]["10200"]["name"].asString(), "OTHER");

    // The same for ReflectionNetworkLauncher: game 15 goes into "D4R_ENRU"
    // beside the launcher's folder.
    Download(L"16", tmp / "rnl-dl", tmp / "rnl-dl");
    ASSERT_TRUE(UntilStatus(L"16", L"安装成功"));
    ASSERT_TRUE(UntilStatus(L"15", L"已安装"));
    EXPECT_TRUE(Exists(prefix->DriveC() + "/Games/D4R_ENRU/Diablo IV.exe"));
    const Json::Value config = ReadJson(prefix->AppData() + "/ReflectionNetworkLauncher/config.json");
    EXPECT_EQ(config["d4_install_dir"].asString(), "C:\\Games\\D4R_ENRU\\");
    EXPECT_TRUE(config["d4_download_finished"].asBool());
    EXPECT_EQ(config["language"].asString(), "zh-CN");
    EXPECT_EQ(wnd->boxes.size(), 1u) << "no box but the first";
}
