// Games as a person gets them: signed in, on the game's page, the row's
// download button, the folder window's "安装" with the folders the client
// offers; then a game unpacked into its folder inside a Wine prefix,
// recorded and started from its row through Wine, and the Nexon Launcher
// set up first, followed by the game played through it.
#include <gtest/gtest.h>

#include <glib.h>
#include <json/reader.h>

#include <array>
#include <vector>

#include "e2e/ClientHarness.h"
#include "e2e/E2eSteps.h"
#include "platform/IniFile.h"
#include "support/WinePrefix.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// A tile of the home page (as the catalogue test places them) and, on the
// game page, the first game row (opened with its details) whose buttons sit
// at 644,19 (download) and 644,19 to 711,45 (start) of the row.
Point Tile(int i) { return {90 + i * (139 + 39) + 69, 140 + 40}; }
constexpr int kListLeft = 190;
constexpr int kListTop = 86 + 118 + 36;
constexpr Point kDownload{kListLeft + 685, kListTop + 32};
constexpr Point kStart{kListLeft + 677, kListTop + 32};

class E2eGames : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
    }

    // The service's data: a user who signs in by code, the installers, and
    // the games every page lists: (id, name, installer) each.
    void ServeGames(const std::vector<std::array<const char*, 3>>& games) {
        Json::Value data;
        data["users"]["13800000000"]["user_id"] = "20001";
        data["users"]["13800000000"]["username"] = "13800000000";
        data["users"]["13800000000"]["password"] = "abc12345";
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        ClientHarness::Service().SetData(data);
        Json::Value index;
        Json::Reader().parse(ClientHarness::Service().Get("/files/installers/index.json"), index, false);
        for (const auto& [id, name, installer] : games) {
            const Json::Value& package = index[installer];
            Json::Value game;
            game["game_id"] = id;
            game["name"] = name;
            game["detail"] = "一段介绍";
            game["size"] = std::to_string(package["size"].asInt64());
            game["install_folder"] = name;
            game["file_url"] = ClientHarness::Service().Url(package["path"].asString());
            game["file_md5"] = package["md5"].asString();
            game["file_url_type"] = "1";
            game["cdn_url_type"] = "2";
            game["install_type"] = "0";
            game["lnk_app"] = "bin\\start.exe";
            data["catalogue"]["games"].append(game);
        }
        ClientHarness::Service().SetData(data);
    }

    // Signed in, on the game page of a tile, the first game's download
    // button, and "安装" in the folder window with the folders it offers.
    std::string DownloadFirstGame() {
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
        EXPECT_TRUE(client.Start());
        const std::string main = SignIn();
        if (main.empty()) return {};
        // The home page is there once its tiles' pictures are.
        EXPECT_TRUE(ClientHarness::Until([] { return PictureFetches() >= 50; }, 60s)) << "the tiles' pictures";
        EXPECT_TRUE(ClientHarness::Until([] { return Calls("/Box/Game/getSoftwaresList") >= 1; }, 60s));
        EXPECT_TRUE(client.WaitForWindows(1, 30s)) << "the home page's wait window closes";
        client.Settled(main);

        const bool opened = client.ClickUntil(main, Tile(2), [] { return Calls("/Box/Game/getGamesDetails") >= 1; });
        if (!opened) client.Screenshot("game-page-not-opened");
        EXPECT_TRUE(opened) << "the game page with its first game's details";
        client.Settled(main);
        client.Screenshot("game-page");

        client.Click(main, kDownload);
        auto folders = client.WaitForWindows(2);
        EXPECT_TRUE(folders) << "the folder window";
        if (!folders) return {};
        client.Settled(*folders);
        client.Screenshot("game-folders");
        client.Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
        EXPECT_TRUE(client.WaitForWindows(1));
        return main;
    }
    // The folders of an earlier download of the game, which the folder
    // window offers.
    void RecordFolders(const char* id, const std::string& download, const std::string& install) {
        testsupport::WriteFile(ConfigIniPath(), std::string("[game_") + id + "]\npath=" + download +
                                                    "/\ninstall_path=" + install + "/\n");
    }
    std::string ConfigIniPath() const { return client.Home() + "/../data/queloraplay/config.ini"; }
    bool Installed(const wchar_t* id) const {
        return platform::IniFile(ConfigIniPath()).GetString(std::wstring(L"game_") + id, L"installed") == L"1";
    }

    std::string SignIn() {
        auto login = client.WaitForWindows(2);
        EXPECT_TRUE(login) << "the login window";
        if (!login) return {};
        client.Click(*login, ControlCentre("login.xml", "go_verify_btn"));
        client.Click(*login, ControlCentre("login.xml", "mobile_code_1"));
        client.Key("ctrl+a");
        client.Type("13800000000");
        client.Click(*login, ControlCentre("login.xml", "verify_code"));
        client.Type("123456");
        client.Click(*login, ControlCentre("login.xml", "login_btn"));
        auto main = client.WaitForWindows(1, 15s);
        EXPECT_TRUE(main) << "signed in";
        return main.value_or("");
    }

    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
    static size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }

    ClientHarness client;
};

} // namespace

TEST_F(E2eGames, AZipGameInstallsIntoItsFolderAndStartsThroughWine) {
    testsupport::WinePrefix prefix;
    client.SetEnv("WINEPREFIX", prefix.path());
    ServeGames({{"101", "星海远征", "game.zip"}});
    const std::string downloads = client.Home() + "/下载/星海远征";
    const std::string folder = prefix.DriveC() + "/Games/星海远征";
    RecordFolders("101", downloads, folder);
    const std::string main = DownloadFirstGame();
    ASSERT_FALSE(main.empty());

    ASSERT_TRUE(ClientHarness::Until([&] { return Installed(L"101"); }, 60s));
    EXPECT_TRUE(Exists(folder + "/bin/start.exe"));
    EXPECT_TRUE(Exists(folder + "/data/level1.dat"));
    EXPECT_TRUE(Exists(downloads + "/game.zip"));
    client.Settled(main);
    client.Screenshot("game-installed");

    // The row's start button runs the game in the prefix.
    client.Click(main, kStart);
    EXPECT_TRUE(ClientHarness::Until([&] { return Exists(folder + "/bin/start.exe.args"); }, 60s));
    client.Stop();
    prefix.Flush();
}

TEST_F(E2eGames, TheNexonLauncherComesFirstThenItsGameWithTheLaunchersEntry) {
    testsupport::WinePrefix prefix;
    client.SetEnv("WINEPREFIX", prefix.path());
    ServeGames({{"13", "Nexon台服", "nexon-setup.exe"}, {"12", "HIT2", "hit2.zip"}});
    const std::string folder = prefix.DriveC() + "/Nexon Games/HIT2";
    RecordFolders("13", client.Home() + "/下载/Nexon", folder);
    const std::string main = DownloadFirstGame();
    ASSERT_FALSE(main.empty());

    // The launcher's setup runs, then game 12 follows into its folders.
    ASSERT_TRUE(ClientHarness::Until([&] { return Installed(L"12"); }, 120s)) << testsupport::ReadFile(ConfigIniPath());
    EXPECT_TRUE(Installed(L"13"));
    EXPECT_TRUE(Exists(folder + "/appdata/HIT2.exe"));
    // The record comes first, the launcher's entry right after it.
    Json::Value apps;
    EXPECT_TRUE(ClientHarness::Until([&] {
        return Json::Reader().parse(testsupport::ReadFile(prefix.AppData() + "/NexonLauncher/installed-apps.db"),
                                    apps, false) &&
               apps["installedApps"].isObject() && apps["installedApps"].isMember("59767");
    }, 60s));
    EXPECT_EQ(apps["installedApps"]["59767"]["installRootPath"].asString(), "C:\\Nexon Games\\HIT2\\");
    client.Settled(main);
    client.Screenshot("launcher-and-game-installed");
    client.Stop();
    prefix.Flush();
}
