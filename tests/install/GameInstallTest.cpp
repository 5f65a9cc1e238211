// Games from the stand-in to their folder: a zip game unpacked and recorded,
// a game whose package is its setup run through real Wine, and the two games
// played through a launcher, whose launcher is installed first (its real
// setup under Wine) and whose launcher file then names the game.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <glib.h>

#include "InstallerTestSupport.h"
#include "install/DesktopEntry.h"
#include "install/GameFixups.h"
#include "install/Launchers.h"
#include "install/StartChecks.h"
#include "install/ProgramStart.h"
#include "install/TrashDelete.h"
#include "install/Uninstall.h"
#include "platform/Registry.h"
#include "support/WinePrefix.h"

namespace installtest {
namespace {

class GameInstallTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        // The desktop of the test's own.
        desktop = tmp / "Desktop";
        testsupport::WriteFile(tmp / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
        g_reload_user_special_dirs_cache();
    }
    void TearDown() override {
        InstallerTest::TearDown();
        configHome.reset();
        g_reload_user_special_dirs_cache();
    }

    static Json::Value ReadJson(const std::string& path) {
        Json::Value root;
        EXPECT_TRUE(Json::Reader().parse(testsupport::ReadFile(path), root, false)) << path;
        return root;
    }
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

    // What the launcher-installed handler does without its row: the
    // launcher's record, and the body's download when it is due.
    void CompleteLauncher(const GameInfo& launcher, const GameInfo& body) {
        install::LauncherOutcome outcome = install::CompleteLauncherInstall(launcher);
        ASSERT_TRUE(outcome.installed);
        ASSERT_TRUE(outcome.startBody);
        RunWorker(&ThreadDownloadGame<InstallWnd>, body);
    }

    std::string desktop;
};

TEST_F(GameInstallTest, ZipGameUnpacksIntoItsFolderAndIsRecorded) {
    const std::string folder = tmp / "Games/Zip";
    GameInfo game = Game("game.zip", L"21", folder, folder);
    RunWorker(&ThreadDownloadGame<InstallWnd>, game);

    EXPECT_EQ(wnd->Stages(), (std::vector<std::string>{"GameWaitVerify", "GameWaitUnzip", "GameInstalled"}));
    EXPECT_EQ(testsupport::ReadFile(folder + "/data/level1.dat").substr(0, 10), "level one\n");
    EXPECT_TRUE(Exists(folder + "/game.zip"));  // the package stays in the download folder
    const std::string size = std::to_string(installers["game.zip"]["size"].asInt64());
    EXPECT_EQ(Reports("1"), (std::vector<std::string>{"21:1/1/0/" + size, "21:2/1/0/", "21:3/1/0/"}));
    for (const Json::Value& r : standin().RequestsTo("/Box/Server/downReport")) {
        std::string cdn;
        for (const Json::Value& pair : r["fields"])
            if (pair[0].asString() == "cdn_url_type") cdn = pair[1].asString();
        EXPECT_EQ(cdn, "2");
    }

    EXPECT_EQ(install::ApplyGameFixupFiles(game), L"安装成功！");
    EXPECT_TRUE(install::IsItemInstalled(install::RecordKind::Game, L"21"));
    // The desktop entry starts the Windows start program through wine.
    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, (desktop + "/游戏21.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
    gchar* path = g_key_file_get_string(entry, "Desktop Entry", "Path", nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr));
    EXPECT_STREQ(argv[2], "wine");
    EXPECT_EQ(std::string(argv[3]), folder + "/bin/start.exe");
    EXPECT_EQ(std::string(path), folder + "/bin");
    g_strfreev(argv);
    g_free(exec);
    g_free(path);
    g_key_file_free(entry);

    // Its uninstall moves the folder to the Trash on a worker, sparing
    // nothing else.
    install::DeleteGameShortcuts(game);
    RunWorker(&ThreadDeleteFolder<InstallWnd>, install::FolderDeleteTask{L"", W(folder + "/"), L"21", L"游戏21", {}});
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(desktop + "/游戏21.desktop"));
    ASSERT_NE(wnd->deleted, nullptr);
    EXPECT_FALSE(wnd->deleted->outcome.failed);
    ASSERT_EQ(wnd->deleted->outcome.moved.size(), 1u);
    EXPECT_TRUE(Exists(wnd->deleted->outcome.moved[0].trashed));
}

// A game unpacked into a folder where the player has a file of the same name
// as one it brings: asked first; "取消" changes nothing; after "继续" the
// player's file is in the Trash, and "撤销" on the box after brings it back
// with the record as it was. The player's other files are never touched.
TEST_F(GameInstallTest, AGameOverThePlayersFileAsksFirstAndItsUndoBringsItBack) {
    struct Case {
        const char* name;
        std::vector<unsigned> answers;
        std::vector<std::string> stages;
        const char* level;  // data/level1.dat after it all
        bool installed;
    };
    const std::vector<std::string> declined{"GameWaitVerify", "GameWaitUnzip", "GameUnzipFailed"};
    const std::vector<std::string> installed{"GameWaitVerify", "GameWaitUnzip", "GameInstalled"};
    std::vector<std::string> undone = installed;
    undone.push_back("GameInstallUndone");
    const Case cases[] = {
        {"declined", {2}, declined, "the player's level\n", false},
        {"kept", {1, 1}, installed, "level one\n", true},
        {"undone", {1, 2}, undone, "the player's level\n", false},
    };
    int id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tmp / (std::string("Games/") + c.name);
        testsupport::WriteFile(folder + "/data/level1.dat", "the player's level\n");
        testsupport::WriteFile(folder + "/MySaves/save1", "a save\n");
        wnd->posts.clear();
        wnd->asked.clear();
        wnd->answers = c.answers;
        const std::wstring gameId = std::to_wstring(id++);
        RunWorker(&ThreadDownloadGame<InstallWnd>, Game("game.zip", gameId, folder, folder));

        EXPECT_EQ(wnd->Stages(), c.stages);
        ASSERT_EQ(wnd->asked.size(), c.answers.size());
        EXPECT_EQ(wnd->asked[0], install::ReplaceQuestion(W(folder), {L"data/level1.dat"}));
        if (c.answers.size() > 1) {
            EXPECT_EQ(wnd->asked[1], install::TrashedText(1));
        }
        EXPECT_EQ(testsupport::ReadFile(folder + "/data/level1.dat").substr(0, 10),
                  std::string(c.level).substr(0, 10));
        EXPECT_EQ(testsupport::ReadFile(folder + "/MySaves/save1"), "a save\n");
        // Declined or undone, the record lists nothing of the game's there.
        const install::InstalledEntries record =
            install::ReadInstalledEntries(install::ReadInstalledMarks(), install::RecordKind::Game, gameId);
        EXPECT_EQ(record.names.empty(), !c.installed);
    }
}

TEST_F(GameInstallTest, SetupPackageRunsThroughWine) {
    testsupport::WinePrefix prefix;
    const std::string folder = tmp / "Downloads/Setup";
    GameInfo game = Game("game-setup.exe", L"22", folder, folder);
    game.install_type = L"1";
    RunWorker(&ThreadDownloadGame<InstallWnd>, game);
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"GameWaitVerify", "GameWaitUnzip", "GameInstalled"}));
    EXPECT_EQ(install::ApplyGameFixupFiles(game), L"");  // a setup: no entry, no balloon
    prefix.Flush();

    EXPECT_NE(testsupport::ReadFile(prefix.DriveC() + "/Games/QueloraSetupGame/installed.txt").find("game-setup.exe"),
              std::string::npos);
    auto value = platform::Registry("", prefix.path())
                     .GetValue(platform::RegistryRoot::CurrentUser, L"Software\\QueloraSetupGame", L"InstallDir",
                               platform::RegistryView::Default);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Text(), L"C:\\Games\\QueloraSetupGame");
    EXPECT_FALSE(Exists(desktop + "/游戏22.desktop"));
}

TEST_F(GameInstallTest, NexonLauncherFirstThenGameTwelveWithItsEntry) {
    testsupport::WinePrefix prefix;
    EXPECT_EQ(install::CheckLauncherPrerequisite(install::kNexonGame)->text, L"请先安装Nexon台服！");

    const std::string folder = prefix.DriveC() + "/Nexon Games/HIT2/";
    GameInfo launcher = Game("nexon-setup.exe", L"13", folder, folder);
    GameInfo body = Game("hit2.zip", L"12", "", "");
    RunWorker(GameWorkerFor<InstallWnd>(install::kNexonLauncherGame), launcher);
    ASSERT_EQ(wnd->Stages(),
              (std::vector<std::string>{"GameWaitVerify", "GameWaitUnzip", "NexonLauncherInstalled"}));
    prefix.Flush();
    EXPECT_TRUE(install::IsNexonLauncherInstalled());
    EXPECT_FALSE(install::CheckLauncherPrerequisite(install::kNexonGame));

    CompleteLauncher(launcher, body);
    EXPECT_EQ(Ini(L"game_13", L"installed"), L"1");
    EXPECT_EQ(Ini(L"game_12", L"install_path"), W(folder));
    ASSERT_EQ(wnd->Stages().back(), "GameInstalled");
    EXPECT_TRUE(Exists(folder + "appdata/HIT2.exe"));
    EXPECT_EQ(install::ApplyGameFixupFiles(body), L"安装成功！");

    const Json::Value apps = ReadJson(prefix.AppData() + "/NexonLauncher/installed-apps.db");
    const Json::Value& entry = apps["installedApps"]["59767"];
    EXPECT_EQ(entry["installRootPath"].asString(), "C:\\Nexon Games\\HIT2\\");
    EXPECT_EQ(entry["installPath"].asString(), "C:\\Nexon Games\\HIT2\\appdata");
    EXPECT_EQ(entry["localManifest"].asString(), "C:\\Nexon Games\\HIT2\\patchdata\\59767.manifest.hash");
    EXPECT_EQ(entry["gameSize"].asInt64(), 16366786146LL);
    EXPECT_TRUE(entry["customLaunchConfigArgs"].isArray());
    EXPECT_EQ(apps["installedApps"]["10200"]["name"].asString(), "OTHER");  // the launcher's own entries stay
    EXPECT_EQ(apps["version"].asInt(), 3);
    EXPECT_TRUE(Exists(desktop + "/HIT2.desktop"));

    // The launcher's entry goes through its own uninstaller.
    const std::wstring uninstaller = install::NexonUninstallerPath();
    platform::Process run = install::StartProgram(uninstaller);
    ASSERT_TRUE(run.IsStarted());
    EXPECT_EQ(run.Wait(), platform::Process::WaitResult::Exited);
    prefix.Flush();
    EXPECT_FALSE(install::IsNexonLauncherInstalled());
}

TEST_F(GameInstallTest, ReflectionLauncherFirstThenGameFifteenInD4R_ENRU) {
    testsupport::WinePrefix prefix;
    EXPECT_TRUE(install::CheckLauncherPrerequisite(install::kReflectionGame));
    const std::string folder = tmp / "Downloads/Reflection";
    GameInfo launcher = Game("reflection-setup.exe", L"16", folder, folder);
    GameInfo body = Game("d4.zip", L"15", "", "");
    RunWorker(GameWorkerFor<InstallWnd>(install::kReflectionLauncherGame), launcher);
    ASSERT_EQ(wnd->Stages().back(), "ReflectionLauncherInstalled");
    prefix.Flush();

    CompleteLauncher(launcher, body);
    // The body goes beside the launcher's folder, into "D4R_ENRU".
    const std::string bodyFolder = prefix.DriveC() + "/Games/D4R_ENRU/";
    EXPECT_EQ(Ini(L"game_15", L"install_path"), W(bodyFolder));
    EXPECT_EQ(Ini(L"game_15", L"path"), W(folder + "/"));
    EXPECT_EQ(Ini(L"game_15", L"wine_prefix"), W(prefix.path())) << "played through the launcher, in its prefix";
    ASSERT_EQ(wnd->Stages().back(), "GameInstalled");
    EXPECT_TRUE(Exists(bodyFolder + "Diablo IV.exe"));
    EXPECT_EQ(install::ApplyGameFixupFiles(body), L"暗黑4俄服安装成功！");

    const Json::Value config = ReadJson(prefix.AppData() + "/ReflectionNetworkLauncher/config.json");
    EXPECT_EQ(config["d4_install_dir"].asString(), "C:\\Games\\D4R_ENRU\\");
    EXPECT_EQ(config["d4_installed_locale"].asString(), "enru");
    EXPECT_TRUE(config["d4_download_finished"].asBool());
    EXPECT_EQ(config["language"].asString(), "zh-CN");

    // The launcher installed and the body installed: a second launcher run
    // records the launcher and starts nothing.
    install::LauncherOutcome again = install::CompleteLauncherInstall(launcher);
    EXPECT_TRUE(again.installed);
    EXPECT_FALSE(again.startBody);
}

} // namespace
} // namespace installtest
