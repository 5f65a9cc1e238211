// A game as a person gets it: signed in, on the game's page, the row's
// download button, the folder window's "安装" with the folders the client
// offers, and then the game unpacked into its folder inside a Wine prefix,
// recorded, and started from its row through Wine.
#include <gtest/gtest.h>

#include <glib.h>
#include <json/reader.h>

#include <thread>

#include "e2e/ClientHarness.h"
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
    // the game every page lists.
    void ServeGame() {
        Json::Value data;
        data["users"]["13800000000"]["user_id"] = "20001";
        data["users"]["13800000000"]["username"] = "13800000000";
        data["users"]["13800000000"]["password"] = "abc12345";
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        ClientHarness::Service().SetData(data);
        Json::Value index;
        Json::Reader().parse(ClientHarness::Service().Get("/files/installers/index.json"), index, false);
        const Json::Value& zip = index["game.zip"];
        Json::Value game;
        game["game_id"] = "101";
        game["name"] = "星海远征";
        game["detail"] = "一段介绍";
        game["size"] = std::to_string(zip["size"].asInt64());
        game["install_folder"] = "星海远征";
        game["file_url"] = ClientHarness::Service().Url(zip["path"].asString());
        game["file_md5"] = zip["md5"].asString();
        game["file_url_type"] = "1";
        game["cdn_url_type"] = "2";
        game["install_type"] = "0";
        game["lnk_app"] = "bin\\start.exe";
        data["catalogue"]["games"].append(game);
        ClientHarness::Service().SetData(data);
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

    std::string ConfigIni() const {
        const std::string path = client.Home() + "/../data/queloraplay/config.ini";
        return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ? testsupport::ReadFile(path) : "";
    }
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
    static size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }
    static size_t PictureFetches() {
        size_t n = 0;
        for (const auto& r : ClientHarness::Service().Requests())
            if (r["path"].asString().rfind("/files/pictures/", 0) == 0) ++n;
        return n;
    }

    ClientHarness client;
};

} // namespace

TEST_F(E2eGames, AZipGameInstallsIntoItsFolderAndStartsThroughWine) {
    testsupport::WinePrefix prefix;
    client.SetEnv("WINEPREFIX", prefix.path());
    ServeGame();
    const std::string downloads = client.Home() + "/下载/星海远征";
    const std::string folder = prefix.DriveC() + "/Games/星海远征";
    // The folders of an earlier download, which the folder window offers.
    testsupport::WriteFile(client.Home() + "/../data/queloraplay/config.ini",
                           "[game_101]\npath=" + downloads + "/\ninstall_path=" + folder + "/\n");
    client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");

    ASSERT_TRUE(client.Start());
    const std::string main = SignIn();
    ASSERT_FALSE(main.empty());
    // The home page is there once its tiles' pictures are.
    ASSERT_TRUE(ClientHarness::Until([] { return PictureFetches() >= 50; }, 40s)) << "the tiles' pictures";
    ASSERT_TRUE(ClientHarness::Until([] { return Calls("/Box/Game/getSoftwaresList") >= 1; }, 40s));
    ASSERT_TRUE(client.WaitForWindows(1, 30s)) << "the home page's wait window closes";
    std::this_thread::sleep_for(700ms);

    client.Click(main, Tile(2));
    const bool opened = ClientHarness::Until([] { return Calls("/Box/Game/getGamesDetails") >= 1; });
    if (!opened) client.Screenshot("game-page-not-opened");
    ASSERT_TRUE(opened) << "the game page with its first game's details";
    std::this_thread::sleep_for(1s);
    client.Screenshot("game-page");

    // The download button opens the folder window; "安装" takes its folders.
    client.Click(main, kDownload);
    auto folders = client.WaitForWindows(2);
    ASSERT_TRUE(folders) << "the folder window";
    std::this_thread::sleep_for(500ms);
    client.Screenshot("game-folders");
    client.Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
    ASSERT_TRUE(client.WaitForWindows(1));

    ASSERT_TRUE(ClientHarness::Until([&] { return ConfigIni().find("installed=1") != std::string::npos; }, 60s))
        << ConfigIni();
    EXPECT_TRUE(Exists(folder + "/bin/start.exe"));
    EXPECT_TRUE(Exists(folder + "/data/level1.dat"));
    EXPECT_TRUE(Exists(downloads + "/game.zip"));
    std::this_thread::sleep_for(500ms);
    client.Screenshot("game-installed");

    // The row's start button runs the game in the prefix.
    client.Click(main, kStart);
    EXPECT_TRUE(ClientHarness::Until([&] { return Exists(folder + "/bin/start.exe.args"); }, 30s));
    client.Stop();
    prefix.Flush();
}
