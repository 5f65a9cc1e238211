// The files the client writes for others: the launchers' JSON files (only
// when they read as what the launcher writes) and desktop entries with names
// from the catalogue; and the download starts' checks of the chosen folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "InstallTestSupport.h"
#include "install/DesktopEntry.h"
#include "install/GameFixups.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/StartChecks.h"
#include "platform/KnownFolders.h"
#include "install/WinePrefixes.h"
#include "support/PeBuilder.h"
#include "support/PrefixHomes.h"

namespace installtest {
namespace {

// These tests run the install code against a Wine prefix built in a temporary folder and compare
// the files it leaves on disk with the expected text. The fixture sets WINEPREFIX and lays out
// drive links, a user.reg and an AppData folder, from which the code under test works out where a
// launcher keeps its files. Tests then plant input files, call the install functions with wide
// strings converted from UTF-8 paths, and read the results back. Those that write desktop entries
// also redirect the desktop folder through user-dirs.dirs, which needs a reload of GLib's cache
// both before the write and after the test.
std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

// GoogleTest creates a new object for each test, so both strings start empty and SetUp must fill
// them again.
class LauncherFilesTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        prefix = tmp / "prefix";
        // This comes after the base set-up because emplace replaces whatever value was held there
        // before.
        winePrefix.emplace("WINEPREFIX", prefix);
        g_mkdir_with_parents((prefix + "/dosdevices").c_str(), 0755);
        // The target is relative to dosdevices, so "c:" leads to prefix/drive_c. That folder does
        // not exist yet; symlink does not check its target, and the g_mkdir_with_parents for
        // AppData below creates it.
        ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
        // With "z:" on the root, each absolute host path has a Windows spelling, even one outside
        // drive_c.
        ASSERT_EQ(::symlink("/", (prefix + "/dosdevices/z:").c_str()), 0);
        // Backslashes are doubled in the registry file and doubled again in the C++ literal: four
        // here are two on disk and one in the key. The AppData value leads through "c:" to the
        // appData path set below.
        testsupport::WriteFile(prefix + "/user.reg",
                               "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
                               "Explorer\\\\Shell Folders] 0\n\"AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Roaming\"\n");
        appData = prefix + "/drive_c/users/me/AppData/Roaming";
        // The Nexon entry is only written where this folder exists, so each test starts with it in
        // place.
        g_mkdir_with_parents((appData + "/NexonLauncher").c_str(), 0755);
    }
    // Host paths in UTF-8 without a trailing slash; they go through W() before an install function
    // gets them.
    std::string prefix, appData;
};

TEST_F(LauncherFilesTest, LauncherFileThatIsNotWhatTheLauncherWritesStaysUntouched) {
    const std::string db = appData + "/NexonLauncher/installed-apps.db";
    const std::string config = appData + "/ReflectionNetworkLauncher/config.json";
    // Nested past the depth the JSON reader takes: as unreadable as the rest.
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "{\"a\":";
    // One closing brace for each opened level keeps the text valid JSON of 18001 characters, so
    // only its depth can be the reason for refusing it.
    deep += "1" + std::string(3000, '}');
    // The texts go from broken syntax to good syntax of the wrong shape: an array as the root, a
    // list where installedApps needs an object, and a string where the app's own entry needs one.
    for (const std::string& text : {std::string("not json {"), std::string("[1,2]"), std::string("{\"installedApps\":[]}"),
                                   std::string("{\"installedApps\":{\"59767\":\"x\"}}"), deep,
                                   std::string(5000, '[') + std::string(5000, ']')}) {
        testsupport::WriteFile(db, text);
        testsupport::WriteFile(config, text);
        EXPECT_FALSE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(prefix + "/drive_c/Games/HIT2/"))) << text.substr(0, 40);
        EXPECT_EQ(testsupport::ReadFile(db), text);
        // rfind with position 0 only looks at the start, so this means "starts with".
        if (text.rfind("{\"installedApps\"", 0) == 0) continue;  // an object Reflection may take
        EXPECT_FALSE(install::WriteReflectionConfig(install::ReflectionConfigFile(), W(prefix + "/drive_c/Games/D4R_ENRU/"))) << text.substr(0, 40);
        EXPECT_EQ(testsupport::ReadFile(config), text);
    }
    // A FIFO in its place is not read (nor waited on).
    std::remove(db.c_str());
    // mkfifo fails on an existing name, hence the removal first. Opening a FIFO to read normally
    // blocks until a writer comes, and none does here: code that opened it plainly would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
    EXPECT_FALSE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(prefix + "/drive_c/Games/HIT2/")));
}

TEST_F(LauncherFilesTest, NewFileHoldsOnlyTheEntryWrittenCompactly) {
    // Comments are read and not written back; a folder outside C: is a Z: path.
    const std::string config = appData + "/ReflectionNetworkLauncher/config.json";
    testsupport::WriteFile(config, "// settings\n{\"b\": 1, \"d4_download_finished\": false}");
    ASSERT_TRUE(install::WriteReflectionConfig(install::ReflectionConfigFile(), W(tmp / "D4R_ENRU/")));
    std::string windowsFolder = "Z:";
    for (char c : tmp / "D4R_ENRU/") windowsFolder += c == '/' ? std::string("\\\\") : std::string(1, c);
    // The unrelated key "b" survives, the false flag turns true, and the two missing keys are
    // added.
    EXPECT_EQ(testsupport::ReadFile(config), "{\"b\":1,\"d4_download_finished\":true,\"d4_install_dir\":\"" +
                                                 windowsFolder + "\",\"d4_installed_locale\":\"enru\"}\n");

    ASSERT_TRUE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(prefix + "/drive_c/Games/HIT2/")));
    const std::string db = testsupport::ReadFile(appData + "/NexonLauncher/installed-apps.db");
    // Only the start of the file is compared; whatever follows installPath is left open. The path
    // is the folder passed in plus "appdata".
    EXPECT_EQ(db.rfind("{\"installedApps\":{\"59767\":{\"autoUpdate\":true,\"currentBranch\":\"public\","
                       "\"currentState\":2,\"customLaunchConfigArgs\":[],\"customLaunchConfigEnable\":false,"
                       "\"customLaunchConfigExe\":null,\"customTargetBuildId\":null,\"gameSize\":16366786146,"
                       "\"installPath\":\"C:\\\\Games\\\\HIT2\\\\appdata\",",
                       0),
              0u)
        << db;
    EXPECT_EQ(db.back(), '\n');

    // Without the launcher's folder nothing is written.
    testsupport::Run("rm -rf '" + appData + "/NexonLauncher'");
    EXPECT_FALSE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(prefix + "/drive_c/Games/HIT2/")));
    // Returning false is not enough: the call must not have created the folder on its way either.
    EXPECT_FALSE(g_file_test((appData + "/NexonLauncher").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(LauncherFilesTest, ALauncherFileIsEditedInThePrefixTheLauncherIsInstalledIn) {
    testsupport::ScopedEnv home("HOME", tmp.path());
    const testsupport::PrefixHome pol = testsupport::MakePrefixHome(testsupport::PrefixLayout::PlayOnLinux, tmp.path());
    // The log check below searches for a path built from this one, so it has to be spelled with
    // its links resolved.
    const std::string other = testsupport::RealPath(pol.prefix);
    testsupport::WriteFile(other + "/user.reg",
                           "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
                           "Explorer\\\\Shell Folders] 0\n\"AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Roaming\"\n\n"
                           "[Software\\\\Nexon Launcher] 0\n\"Install Directory\"=\"C:\\\\Nexon\"\n");
    // The registry entry and this program together make the launcher count as installed here;
    // removing the program alone changes the choice at the end of the test.
    testsupport::WriteFile(other + "/drive_c/Nexon/nexon_launcher.exe", "MZ");
    const std::string otherDb = other + "/drive_c/users/me/AppData/Roaming/NexonLauncher/installed-apps.db";
    const std::string defaultDb = appData + "/NexonLauncher/installed-apps.db";
    // Both prefixes now have the launcher's folder, so the folder by itself cannot decide which
    // one is edited.
    g_mkdir_with_parents((other + "/drive_c/users/me/AppData/Roaming/NexonLauncher").c_str(), 0755);
    // The second prefix appeared after SetUp, so the known prefixes are refreshed once it is
    // complete on disk.
    install::RefreshWinePrefixes();

    // The game's folder as the launcher's prefix sees it: on its C: drive, or
    // through Z: from the default prefix's.
    struct {
        std::string game;
        // The start of the expected installPath as JSON text, with doubled backslashes. For Z: the
        // rest depends on the temporary folder and is not compared.
        std::string windows;
    } cases[] = {{other + "/drive_c/Games/HIT2/", "C:\\\\Games\\\\HIT2\\\\appdata"},
                 {prefix + "/drive_c/Games/HIT2/", "Z:"}};
    for (const auto& c : cases) {
        // The second round finds the file the first one wrote, so it also covers replacing the
        // path in an existing entry.
        ASSERT_TRUE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(c.game)));
        const std::string db = testsupport::ReadFile(otherDb);
        EXPECT_NE(db.find("\"installPath\":\"" + c.windows), std::string::npos) << db;
        EXPECT_FALSE(g_file_test(defaultDb.c_str(), G_FILE_TEST_EXISTS));
    }

    // Too large to be a launcher's list: left as it is, and why logged.
    const std::string large = "{\"x\":\"" + std::string(2 << 20, 'x') + "\"}";
    testsupport::WriteFile(otherDb, large);
    EXPECT_FALSE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(cases[0].game)));
    EXPECT_EQ(testsupport::ReadFile(otherDb), large);
    g_Log.SetLogFile(L"", 1024);
    std::string wide;
    // The log holds two bytes per character, low byte first, so "a" is searched for as 61 00. This
    // works only while the path is plain ASCII.
    for (char ch : otherDb + ": larger than") wide += std::string{ch, '\0'};
    EXPECT_NE(testsupport::ReadFile(tmp / "log.txt").find(wide), std::string::npos);

    // Installed nowhere: the first prefix that has the launcher's folder.
    std::remove((other + "/drive_c/Nexon/nexon_launcher.exe").c_str());
    // The registry entry is still there and no refresh came between, so the program's absence must
    // be noticed during this call.
    ASSERT_TRUE(install::WriteNexonAppEntry(install::NexonAppsFile(), W(cases[0].game)));
    EXPECT_TRUE(g_file_test(defaultDb.c_str(), G_FILE_TEST_EXISTS));
}

TEST(DesktopEntryName, ServerNamesBecomePlainFileNames) {
    // Separators and line breaks become "_", and leading dots and spaces are dropped:
    // "../../.bashrc" turns into ".._.._.bashrc" and then "_.._.bashrc". A name with nothing left
    // gives an empty result.
    struct {
        const wchar_t* name;
        const wchar_t* file;
    } cases[] = {
        {L"星海远征", L"星海远征"},        {L"../../.bashrc", L"_.._.bashrc"}, {L"a/b\\c", L"a_b_c"},
        {L"..", L""},                      {L" .hidden", L"hidden"},          {L"line\nbreak", L"line_break"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(install::DesktopEntryFileName(c.name), c.file) << platform::ToUtf8(c.name);
}

TEST_F(LauncherFilesTest, EntryArgumentsSurviveTheExecLine) {
    const std::string desktop = tmp / "Desktop";
    testsupport::WriteFile(tmp / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
    // GLib remembers the special folders after the first query, so the file just written counts
    // only after a reload.
    g_reload_user_special_dirs_cache();
    // Quotes, a space, "$", a backslash, a backtick and "%" each mean something in an Exec line.
    // Nothing creates this program, so the entry must not depend on it being there.
    const std::wstring target = W(tmp / "my \"game\" $HOME\\x`y%z.exe");
    ASSERT_TRUE(install::WriteDesktopEntry({L"游戏", target, L"nxl://launch/59767", W(tmp.path()), L""}));
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, (desktop + "/游戏.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
    // Reading through GKeyFile already undoes the file's own backslash escapes; the two layers
    // below remain.
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    // "%%" is the entry format's "%"; the rest is shell-style quoting.
    std::string line(exec);
    // Each pair loses one character and the search goes on after the one kept, so "%%%%" becomes
    // "%%" and not "%".
    for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) line.erase(at, 1);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) << exec;
    // An Exec line cannot set a variable itself, so env passes the prefix on to wine.
    EXPECT_STREQ(argv[0], "env");
    EXPECT_EQ(std::string(argv[1]), "WINEPREFIX=" + prefix);
    EXPECT_STREQ(argv[2], "wine");
    EXPECT_EQ(std::string(argv[3]), platform::ToUtf8(target));
    EXPECT_STREQ(argv[4], "nxl://launch/59767");
    struct stat st {};
    ASSERT_EQ(::stat((desktop + "/游戏.desktop").c_str(), &st), 0);
    // The mask drops the file type bits. Many desktops start an entry lying on the desktop only if
    // it is executable.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);
    // The variable is put back before the reload, since the reload reads the folders anew;
    // otherwise later tests in this process would keep this desktop.
    configHome.reset();
    g_reload_user_special_dirs_cache();
}

// HIT2's entry asks the Nexon Launcher to start the game and shows the
// icon of the game's own program (its largest picture); the entry of a
// program without an icon has none.
TEST_F(LauncherFilesTest, TheHit2EntryShowsTheIconOfTheGamesProgram) {
    const std::string desktop = tmp / "Desktop";
    testsupport::WriteFile(tmp / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
    g_reload_user_special_dirs_cache();
    // The old text is read before the file is rewritten, which keeps the AppData entry beside the
    // new section.
    testsupport::WriteFile(prefix + "/user.reg",
                           testsupport::ReadFile(prefix + "/user.reg") +
                               "\n[Software\\\\Nexon Launcher] 0\n\"Install Directory\"=\"C:\\\\Nexon\"\n");
    const std::string game = prefix + "/drive_c/Nexon Games/HIT2/";
    testsupport::WriteFile(game + "appdata/HIT2.exe", testsupport::ReadFile(QUELORA_WINDOWS_PROGRAMS "/hit2.exe"));
    // The fixup call below receives only the game's details, so it has to find the folder through
    // this record; the id must be the same "12".
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Game, L"12", W(game), W(game)));
    GameInfo hit2;
    hit2.game_id = L"12";
    hit2.name = L"HIT2";
    hit2.install_type = L"0";
    EXPECT_EQ(install::ApplyGameFixupFiles(hit2), L"安装成功！");

    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, (desktop + "/HIT2.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
    gchar* icon = g_key_file_get_string(entry, "Desktop Entry", "Icon", nullptr);
    g_key_file_free(entry);
    ASSERT_TRUE(exec);
    // The launcher's program was never created here: its path comes from the registered install
    // directory.
    EXPECT_NE(std::string(exec).find(prefix + "/drive_c/Nexon/nexon_launcher.exe"), std::string::npos) << exec;
    g_free(exec);
    ASSERT_TRUE(icon) << "no icon";
    // Copied because the GLib string is freed next, while the path is needed again after the entry
    // is deleted.
    const std::string iconFile = icon;
    g_free(icon);
    EXPECT_EQ(iconFile.rfind(platform::KnownFolders::DataHome() + "/", 0), 0u) << iconFile;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(iconFile.c_str(), nullptr);
    ASSERT_TRUE(picture) << iconFile;
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 48);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 48);
    const guchar* rgb = gdk_pixbuf_get_pixels(picture);
    // Three bytes packed into one number: 0x33 << 16, 0x66 << 8 and 0xCC. Red and blue swapped
    // would give 0xCC6633.
    EXPECT_EQ((rgb[0] << 16) | (rgb[1] << 8) | rgb[2], 0x3366CC);
    g_object_unref(picture);

    // The entry goes with its icon.
    install::DeleteDesktopEntry(L"HIT2");
    EXPECT_FALSE(g_file_test((desktop + "/HIT2.desktop").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(iconFile.c_str(), G_FILE_TEST_EXISTS));

    // A program without an icon, or one cut short in its large picture or
    // before its resources: an entry without one.
    const std::string program = testsupport::ReadFile(QUELORA_WINDOWS_PROGRAMS "/hit2.exe");
    // The length is given because the text contains zero bytes, where a plain C string would end.
    const size_t largePicture = program.find(std::string("\x28\0\0\0\x30\0\0\0\x60\0\0\0", 12));
    ASSERT_NE(largePicture, std::string::npos);
    const std::string plain = tmp / "plain.exe";
    for (const std::string& bytes : {testsupport::PeBuilder().Build(), program.substr(0, largePicture + 100),
                                     program.substr(0, program.size() / 2)}) {
        testsupport::WriteFile(plain, bytes);
        ASSERT_TRUE(install::WriteDesktopEntry({L"无图标", W(plain), L"", L"", L""}));
        entry = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(entry, (desktop + "/无图标.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
        // The size in the message tells which of the three programs failed.
        EXPECT_FALSE(g_key_file_has_key(entry, "Desktop Entry", "Icon", nullptr)) << bytes.size();
        g_key_file_free(entry);
    }
    configHome.reset();
    g_reload_user_special_dirs_cache();
}

TEST_F(LauncherFilesTest, GameFoldersChecksAndDefaults) {
    GameInfo game;
    game.game_id = L"21";
    game.install_folder = L"Zip";
    game.size = L"1000";
    // No folders recorded: the prefix's C: drive and the game's folder.
    install::ItemFolders offered = install::OfferedGameFolders(game);
    EXPECT_EQ(offered.download, W(prefix + "/drive_c/Zip/"));
    EXPECT_EQ(offered.install, offered.download);

    // With this id the install folder's last name must be exactly D4R_ENRU.
    game.game_id = L"15";
    struct {
        // Trailing separators of either kind are ignored, so "D4R_ENRU/\/" passes. Another case of
        // letters fails, and so does the right name with a folder below it.
        std::string install;
        bool passes;
    } cases[] = {{"Games/D4R_ENRU/", true}, {"Games/D4R_ENRU", true}, {"Games/D4R_ENRU/\\/", true},
                 {"Games/d4r_enru", false}, {"D4R_ENRU/sub", false}};
    for (const auto& c : cases) {
        install::ItemFolders folders{W(tmp / "dl"), W(tmp / c.install)};
        // An empty result means the folders pass. The check also changes its argument: "dl" comes
        // back as "dl/".
        auto refusal = install::CheckGameFolders(game, folders);
        EXPECT_EQ(!refusal, c.passes) << c.install;
        if (c.passes) EXPECT_EQ(folders.download, W(tmp / "dl/"));
        else EXPECT_EQ(refusal->text, L"本体安装的目录名必须为D4R_ENRU");
    }
    install::ItemFolders empty{L"", W(tmp.path())};
    EXPECT_EQ(install::CheckGameFolders(game, empty)->title, L"无法下载到此目录");
    // This still fits a signed 64-bit number, so the refusal comes from the free space and not
    // from an unreadable size. The folder name below is right for the same reason.
    game.size = L"999999999999999999";
    install::ItemFolders big{W(tmp / "dl"), W(tmp / "D4R_ENRU")};
    EXPECT_EQ(install::CheckGameFolders(game, big)->text, L"磁盘可用空间不足");

    // Only the package or its partial download from an earlier attempt, or
    // what is not the game's: not occupied. What the game's record names:
    // occupied.
    const install::ItemFolders dl{W(tmp / "dl/"), W(tmp / "game/")};
    testsupport::WriteFile(tmp / "dl/GAME.zip", "x");
    testsupport::WriteFile(tmp / "dl/GAME.zip.part", "x");
    testsupport::WriteFile(tmp / "dl/other.txt", "x");
    EXPECT_FALSE(install::IsDownloadFolderOccupied(install::RecordKind::Game, L"15", L"游戏", dl));
    ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Game, L"15", W(tmp / "game"), {L"bin", L"readme.txt"}));
    // The record alone does not occupy the folder, as neither entry exists on disk yet. One of the
    // two, readme.txt, is enough to change the answer below.
    EXPECT_FALSE(install::IsDownloadFolderOccupied(install::RecordKind::Game, L"15", L"游戏", dl));
    testsupport::WriteFile(tmp / "game/readme.txt", "x");
    EXPECT_TRUE(install::IsDownloadFolderOccupied(install::RecordKind::Game, L"15", L"游戏", dl));
}

} // namespace
} // namespace installtest
