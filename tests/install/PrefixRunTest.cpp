// Windows programs run in the prefix their file lives in, with the Wine its
// game manager names; another tool's prefix never gets Debian's wine without
// a yes, and a Proton prefix never plain Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/Records.h"
#include "install/AcceleratorDetection.h"
#include "install/AcceleratorUninstall.h"
#include "install/DesktopEntry.h"
#include "install/InstallRecords.h"
#include "install/InstallerWait.h"
#include "InstallTestSupport.h"
#include "install/ProgramStart.h"
#include "install/WinePrefixes.h"
#include "platform/Text.h"
#include "support/PrefixHomes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

namespace {

using testsupport::PrefixLayout;

// A home of one layout, named by the environment, with the default prefix absent.
class ToolHome {
public:
    ToolHome(PrefixLayout layout, bool realWine)
        : m_home("HOME", m_tmp.path()),
          m_config("XDG_CONFIG_HOME", std::nullopt),
          m_data("XDG_DATA_HOME", std::nullopt),
          m_prefix("WINEPREFIX", m_tmp / ".wine"),
          m_debug("WINEDEBUG", "-all"),
          layout(testsupport::MakePrefixHome(layout, m_tmp.path(), realWine)) {}
    ~ToolHome() {
        testsupport::Run("env WINEPREFIX=" + testsupport::Quote(layout.prefix) + " wineserver -k 2>/dev/null");
    }

    void Flush() const { testsupport::Run("env WINEPREFIX=" + testsupport::Quote(layout.prefix) + " wineserver -w"); }
    std::string Calls() const {
        try {
            return testsupport::ReadFile(layout.CallsLog());
        } catch (const std::exception&) {
            return {};
        }
    }
    std::string Folder(const std::string& name) const { return m_tmp / name; }

private:
    testsupport::TempDir m_tmp;
    testsupport::ScopedEnv m_home, m_config, m_data, m_prefix, m_debug;

public:
    const testsupport::PrefixHome layout;
};

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

std::string Program(const char* name) { return std::string(QUELORA_WINDOWS_PROGRAMS) + "/" + name; }

// Copies a fixture program into the prefix's drive_c, where a download would put it.
std::wstring IntoPrefix(const testsupport::PrefixHome& home, const char* name) {
    const std::string target = home.prefix + "/drive_c/users/Public/Downloads/" + name;
    testsupport::WriteFile(target, testsupport::ReadFile(Program(name)));
    return W(target);
}

// The client's "config.ini" (whose install records a start reads) stays
// where the install tests keep it, whatever home a test gives.
class PrefixRunWine : public installtest::InstallTest {};
class PrefixRun : public installtest::InstallTest {};

TEST_F(PrefixRunWine, AnAcceleratorInstallsAndUninstallsInEachToolsPrefixWithItsWine) {
    AcceleratorInfo boost;
    boost.type = 4;
    boost.regeditUninstall = L"QueloraBoost";
    // The start itself, without the client; the end-to-end test runs every layout through the client.
    for (PrefixLayout layout : {PrefixLayout::LutrisFlatpak, PrefixLayout::Bottles, PrefixLayout::Heroic}) {
        SCOPED_TRACE(testsupport::LayoutName(layout));
        ToolHome home(layout, true);
        std::wstring why;
        platform::Process setup = install::StartProgram(IntoPrefix(home.layout, "boost-setup.exe"), {}, {}, &why);
        ASSERT_TRUE(setup.IsStarted()) << platform::ToUtf8(why);
        int code = -1;
        setup.Wait(&code);
        EXPECT_EQ(code, 0);
        home.Flush();
        EXPECT_TRUE(install::IsAcceleratorInstalled(boost));

        std::unique_ptr<InstallerWait> uninstall = install::StartUninstallerByKey(boost, &why);
        ASSERT_TRUE(uninstall && uninstall->process.IsStarted()) << platform::ToUtf8(why);
        EXPECT_EQ(uninstall->prefix, install::KnownWinePrefixes().front().folder);
        uninstall->process.Wait(&code);
        home.Flush();
        EXPECT_FALSE(install::IsAcceleratorInstalled(boost));

        // Both ran in the tool's prefix, through the tool's Wine.
        const std::string prefixLine = "WINEPREFIX=" + install::KnownWinePrefixes().front().folder + "\n";
        const std::string calls = home.Calls();
        EXPECT_EQ(calls.find(prefixLine + home.layout.runner + "\n"), 0u) << calls;
        EXPECT_NE(calls.find(prefixLine + home.layout.runner + "\n", 1), std::string::npos) << calls;
        EXPECT_NE(calls.find("unins000.exe"), std::string::npos) << calls;
    }
}

TEST_F(PrefixRun, AProtonPrefixIsLeftToTheToolThatMadeIt) {
    for (PrefixLayout layout : {PrefixLayout::Steam, PrefixLayout::SteamFlatpak, PrefixLayout::HeroicProton}) {
        SCOPED_TRACE(testsupport::LayoutName(layout));
        ToolHome home(layout, false);
        const std::wstring refusal = install::ProtonRefusal(W(home.layout.tool));
        std::wstring why;
        EXPECT_FALSE(install::StartProgram(IntoPrefix(home.layout, "tool.exe"), {}, {}, &why).IsStarted());
        EXPECT_EQ(why, refusal);
        // A program of no prefix of its own that serves the game there: the same.
        const std::string outside = home.Folder("cache/tool.exe");
        testsupport::WriteFile(outside, testsupport::ReadFile(Program("tool.exe")));
        why.clear();
        EXPECT_FALSE(install::StartProgram(W(outside), {}, {}, &why).IsStarted());
        EXPECT_EQ(why, refusal);
        EXPECT_TRUE(install::IsRefusal(why));
        EXPECT_EQ(home.Calls(), "");
    }
    EXPECT_EQ(install::ProtonRefusal(L"Heroic"), L"该游戏由Heroic（Proton）管理，请通过Heroic启动。");
}

// A program outside every prefix (a download in the client's cache) serves
// the player's game: the rule's steps, one after another.
TEST_F(PrefixRun, AProgramOfNoPrefixRunsInThePrefixOfThePlayersGame) {
    ToolHome home(PrefixLayout::Bottles, false);
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, home.layout.home);
    install::RefreshWinePrefixes();
    const std::string bottles = testsupport::RealPath(home.layout.prefix);
    const std::string lutrisPrefix = testsupport::RealPath(lutris.prefix);
    const std::string program = home.Folder("cache/setup.exe");

    // Two games: the player picks one, as the executable chooser offers them.
    install::WineChoice choice = install::ChooseWine(program);
    std::vector<std::wstring> labels;
    for (const install::FoundGame& game : choice.games) labels.push_back(game.label);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Lutris: 魔兽世界 (_retail_)", L"Lutris: 魔兽世界 (_classic_era_)",
                                                 L"Bottles: 魔兽世界 (_retail_)", L"Bottles: 魔兽世界 (_classic_era_)"}));
    // What the caller knows, and a prefix that holds the program, go first.
    EXPECT_EQ(install::ChooseWine(program, bottles).prefix, bottles);
    EXPECT_EQ(install::ChooseWine(lutris.Retail() + "/Tool.exe").prefix, lutrisPrefix);

    // The game the player's add-ons are for.
    ASSERT_TRUE(install::WritePluginExePath(L"7", L"1", W(lutris.ClassicEra() + "/WowClassic.exe")));
    choice = install::ChooseWine(program);
    EXPECT_TRUE(choice.games.empty());
    EXPECT_EQ(choice.prefix, lutrisPrefix);
    EXPECT_EQ(choice.wine, lutris.runner);
    EXPECT_EQ(choice.question, L"");

    // The only game left.
    std::filesystem::remove_all(lutris.prefix + "/drive_c/Program Files (x86)/World of Warcraft");
    choice = install::ChooseWine(program);
    EXPECT_EQ(choice.prefix, bottles);
    EXPECT_EQ(choice.wine, home.layout.runner);

    // No game: the default prefix, where Wine would make a fresh one only
    // after the player's yes.
    std::filesystem::remove_all(home.layout.prefix + "/drive_c/Program Files (x86)/World of Warcraft");
    choice = install::ChooseWine(program);
    EXPECT_EQ(choice.prefix, home.Folder(".wine"));
    EXPECT_EQ(choice.wine, platform::Process::FindWine());
    EXPECT_EQ(choice.question, install::FreshPrefixQuestion(home.Folder(".wine")));
    testsupport::MakeBarePrefix(home.Folder(".wine"));
    install::RefreshWinePrefixes();
    choice = install::ChooseWine(program);
    EXPECT_EQ(choice.prefix, testsupport::RealPath(home.Folder(".wine")));
    EXPECT_EQ(choice.question, L"");
}


// A Lutris game whose record names no Wine of its own, and no default
// runner either.
class SystemWineQuestion : public installtest::InstallTest {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        InstallTest::SetUp();
        uitest::UseRealSkin();
        home.emplace(PrefixLayout::Lutris, true);
        testsupport::WriteFile(home->Folder(".config/lutris/games/world-of-warcraft-1700000000.yml"),
                               "game:\n  prefix: " + home->layout.prefix + "\n");
        std::filesystem::remove(home->Folder(".config/lutris/runners/wine.yml"));
        // Debian's wine, as the PATH has it, records too.
        testsupport::MakeRunner(home->Folder("bin/wine"), home->layout.CallsLog());
        path.emplace("PATH", home->Folder("bin") + ":" + std::getenv("PATH"));
    }

    // Starts the program on the UI thread and answers the box (its ok or its
    // cancel button) once it shows.
    platform::Process StartAnswering(bool yes, std::wstring& why, bool* asked) {
        uitest::Watchdog watchdog;
        uitest::Later(300, [&] {
            GtkWidget* box = uitest::FindShownWindow(nullptr, "Quelora");
            if (!box) return;
            *asked = true;
            EXPECT_TRUE(uitest::PumpUntilDrawn(box));
            uitest::SaveWindowShot(box, yes ? "system-wine-question" : "system-wine-question-no");
            // msgbox.xml: the two buttons of the row, cancel left of ok.
            const UiPoint ok{401 + 40 + 33 + 150 + 50, 292 + 176}, cancel{401 + 40 + 33 + 50, 292 + 176};
            uitest::Click(box, yes ? ok : cancel);
        });
        return install::StartProgram(IntoPrefix(home->layout, "tool.exe"), {"arg"}, {}, &why);
    }

    std::optional<ToolHome> home;
    std::optional<testsupport::ScopedEnv> path;
};

TEST_F(SystemWineQuestion, IsAskedAndANoRunsNothingWhileAYesRunsDebiansWineThere) {
    install::RefreshWinePrefixes();
    const install::WineChoice choice = install::ChooseWine(platform::ToUtf8(IntoPrefix(home->layout, "tool.exe")));
    EXPECT_EQ(choice.question, L"该游戏由Lutris管理，使用系统Wine运行可能会升级其前缀，是否继续？");

    std::wstring why;
    bool asked = false;
    EXPECT_FALSE(StartAnswering(false, why, &asked).IsStarted());
    EXPECT_TRUE(asked);
    EXPECT_EQ(why, install::kSystemWineDeclined);
    EXPECT_EQ(home->Calls(), "");

    asked = false;
    platform::Process run = StartAnswering(true, why, &asked);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(run.IsStarted()) << platform::ToUtf8(why);
    run.Wait();
    EXPECT_EQ(home->Calls().find("WINEPREFIX=" + choice.prefix + "\n" + home->Folder("bin/wine") + "\n"), 0u)
        << home->Calls();

    // A yes holds for the prefix: no second question (a box would stay
    // until the watchdog closed it, which is a no).
    uitest::Watchdog watchdog;
    platform::Process again = install::StartProgram(IntoPrefix(home->layout, "tool.exe"), {}, {}, &why);
    EXPECT_TRUE(again.IsStarted()) << platform::ToUtf8(why);
    again.Wait();
}

class PrefixRecords : public installtest::InstallTest {};

TEST_F(PrefixRecords, AnInstallKeepsItsPrefixAndItsProgramsRunThere) {
    ToolHome home(PrefixLayout::Bottles, false);
    const std::string prefix = install::KnownWinePrefixes().front().folder;
    const std::wstring folder = W(home.layout.Retail());
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Game, L"5", folder, folder));
    EXPECT_EQ(Ini(L"game_5", L"wine_prefix"), W(prefix));
    EXPECT_EQ(install::RecordedWinePrefix(home.layout.Retail() + "/Wow.exe"), prefix);

    // A game folder outside every prefix records none; with games in two
    // prefixes its program is the player's to place, until its record names one.
    testsupport::MakePrefixHome(PrefixLayout::Lutris, home.layout.home);
    install::RefreshWinePrefixes();
    const std::string outside = home.Folder("Elsewhere/Game");
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Game, L"6", W(outside), W(outside)));
    EXPECT_EQ(Ini(L"game_6", L"wine_prefix"), L"");
    EXPECT_EQ(install::ChooseWine(outside + "/game.exe").games.size(), 4u);
    ASSERT_TRUE(install::WriteRecord(install::RecordKind::Game, L"6", install::RecordKey::WinePrefix, W(prefix)));
    const install::WineChoice choice = install::ChooseWine(outside + "/game.exe");
    EXPECT_EQ(choice.prefix, prefix);
    EXPECT_EQ(choice.wine, home.layout.runner);
    EXPECT_TRUE(choice.games.empty());
}

TEST_F(PrefixRecords, AnInstallRecordsItsInstallFoldersPrefixAndTheDeepestRecordedFolderDecides) {
    ToolHome home(PrefixLayout::Bottles, false);
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, home.layout.home);
    install::RefreshWinePrefixes();
    const std::string bottles = testsupport::RealPath(home.layout.prefix), lutrisPrefix = testsupport::RealPath(lutris.prefix);
    // Downloaded into one prefix, installed into the other: the install's counts.
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Accelerator, L"41", W(lutris.Retail()),
                                          W(home.layout.Retail())));
    EXPECT_EQ(Ini(L"jsq_other_app_41", L"wine_prefix"), W(bottles));

    // Records inside each other, written in either order: the deepest folder's prefix.
    const std::string outer = home.Folder("Games"), inner = home.Folder("Games/HIT2");
    for (bool innerFirst : {true, false}) {
        SCOPED_TRACE(innerFirst);
        std::remove(platform::FileName(g_Data.GetConfigIniPath()).c_str());
        const std::pair<const wchar_t*, std::string> records[] = {{L"7", inner}, {L"8", outer}};
        for (size_t i = 0; i < 2; ++i) {
            const auto& [id, folder] = records[innerFirst ? i : 1 - i];
            ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Game, id, W(folder), W(folder)));
            ASSERT_TRUE(install::WriteRecord(install::RecordKind::Game, id, install::RecordKey::WinePrefix,
                                             W(folder == inner ? lutrisPrefix : bottles)));
        }
        EXPECT_EQ(install::RecordedWinePrefix(inner + "/Game.exe"), lutrisPrefix);
        EXPECT_EQ(install::RecordedWinePrefix(outer + "/Other/Game.exe"), bottles);
    }
}

TEST_F(PrefixRecords, AnAcceleratorWithoutFoldersRunsInItsGamesPrefixAndIsRemovedFromTheOneRecorded) {
    ToolHome home(PrefixLayout::Bottles, false);
    const std::string bottles = install::KnownWinePrefixes().front().folder;
    EXPECT_EQ(install::AcceleratorGamePrefix(), bottles) << "the one prefix with a World of Warcraft";

    const testsupport::PrefixHome lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, home.layout.home);
    install::RefreshWinePrefixes();
    const std::string lutrisPrefix = testsupport::RealPath(lutris.prefix);
    EXPECT_EQ(install::AcceleratorGamePrefix(), "") << "two games: the player chooses";
    // The game the player chose for the add-ons decides; one that is gone does not count.
    ASSERT_TRUE(install::WritePluginExePath(L"7", L"1", W(lutris.ClassicEra() + "/WowClassic.exe")));
    ASSERT_TRUE(install::WritePluginExePath(L"8", L"2", W(home.Folder("gone/Wow.exe"))));
    EXPECT_EQ(install::AcceleratorGamePrefix(), lutrisPrefix);
    const install::WineChoice choice = install::ChooseWine(home.Folder("cache/ravo-setup.exe"), lutrisPrefix);
    EXPECT_EQ(choice.prefix, lutrisPrefix);
    EXPECT_EQ(choice.wine, lutris.runner);

    // Installed in both prefixes: removed from the one recorded with its install.
    const std::string key = "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
                            "{5C3ABA3A-F5D6-48CE-AF14-A6C48E918899}_is1] 0\n\"UninstallString\"=\"\\\"C:\\\\Ravo"
                            "\\\\unins000.exe\\\"\"\n";
    for (const std::string& prefix : {bottles, lutrisPrefix}) {
        testsupport::WriteFile(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n\n" + key);
        testsupport::WriteFile(prefix + "/drive_c/Ravo/unins000.exe", "MZ");
    }
    install::RefreshWinePrefixes();
    AcceleratorInfo ravo;
    ravo.software_id = L"2";
    ravo.type = 2;
    std::string found;
    EXPECT_FALSE(install::RawFixedUninstallString(ravo, &found).empty());
    const std::string other = found == bottles ? lutrisPrefix : bottles;
    ASSERT_TRUE(install::WriteRecord(install::RecordKind::Accelerator, L"2", install::RecordKey::WinePrefix, W(other)));
    EXPECT_EQ(install::RawFixedUninstallString(ravo, &found), L"\"C:\\Ravo\\unins000.exe\"");
    EXPECT_EQ(found, other);
    EXPECT_TRUE(install::IsAcceleratorInstalled(ravo));
}

} // namespace

namespace {

TEST_F(PrefixRun, ADesktopEntryStartsTheGameInItsPrefixWithItsWineAndSteamsGetsNone) {
    for (PrefixLayout layout : {PrefixLayout::Bottles, PrefixLayout::Steam}) {
        ToolHome home(layout, false);
        const std::string desktop = home.Folder("Desktop");
        testsupport::WriteFile(home.Folder(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
        g_reload_user_special_dirs_cache();
        const std::wstring game = W(home.layout.Retail() + "/Wow.exe");
        const bool written = install::WriteDesktopEntry({L"魔兽世界", game, L"", L"", L""});
        if (layout == PrefixLayout::Steam) {
            EXPECT_FALSE(written);
            EXPECT_FALSE(std::filesystem::exists(desktop + "/魔兽世界.desktop"));
            continue;
        }
        ASSERT_TRUE(written);
        const std::string text = testsupport::ReadFile(desktop + "/魔兽世界.desktop");
        const std::string prefix = install::KnownWinePrefixes().front().folder;
        EXPECT_NE(text.find("Exec=env WINEPREFIX=\"" + prefix + "\" \"" + home.layout.runner + "\" "), std::string::npos)
            << text;
    }
    g_reload_user_special_dirs_cache();
}

} // namespace

namespace {

// Games in two prefixes and a program of neither: the player picks the game.
class GameChoice : public installtest::InstallTest {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        InstallTest::SetUp();
        uitest::UseRealSkin();
        home.emplace(PrefixLayout::Bottles, true);
        lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, home->layout.home, true);
        install::RefreshWinePrefixes();
    }
    void TearDown() override {
        testsupport::Run("env WINEPREFIX=" + testsupport::Quote(lutris.prefix) + " wineserver -k 2>/dev/null");
        InstallTest::TearDown();
    }

    // Starts tool.exe from outside every prefix on the UI thread; where the
    // choice shows, clicks the point given (a game, then "确定"; or "取消").
    platform::Process Start(const std::vector<UiPoint>& clicks, const char* shot, bool* shown, std::wstring& why) {
        const std::string program = home->Folder("cache/tool.exe");
        testsupport::WriteFile(program, testsupport::ReadFile(Program("tool.exe")));
        uitest::Watchdog watchdog(20000);
        uitest::Later(300, [=] {
            GtkWidget* window = uitest::FindShownWindow(nullptr, "Quelora");
            if (!window) return;
            *shown = true;
            uitest::Pump(100);
            for (size_t i = 0; i < clicks.size(); ++i) {
                uitest::Click(window, clicks[i]);
                uitest::Pump(100);
                if (i == 0) uitest::SaveWindowShot(window, shot);
            }
        });
        return install::StartProgram(W(program), {"arg"}, {}, &why);
    }

    std::optional<ToolHome> home;
    testsupport::PrefixHome lutris;
};

// choosegame.xml: the options from the list's top, 32 high and 2 apart; the
// buttons of the row as in the message box.
constexpr UiPoint kGameOption(int i) { return {351 + 30 + 218, 222 + 92 + 6 + 16 + i * 34}; }
constexpr UiPoint kChoiceOk{674, 222 + 324}, kChoiceCancel{524, 222 + 324};

TEST_F(GameChoice, ThePlayerPicksTheGameAndThePickHoldsWhileANoRunsNothing) {
    std::wstring why;
    bool shown = false;
    EXPECT_FALSE(Start({kChoiceCancel}, "game-choice-cancel", &shown, why).IsStarted());
    EXPECT_TRUE(shown);
    EXPECT_EQ(why, install::kSystemWineDeclined);
    EXPECT_EQ(home->Calls(), "");

    // The third game offered is Bottles' retail one: run there, with Bottles' Wine.
    shown = false;
    platform::Process run = Start({kGameOption(2), kChoiceOk}, "game-choice", &shown, why);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(run.IsStarted()) << platform::ToUtf8(why);
    run.Wait();
    const std::string bottles = testsupport::RealPath(home->layout.prefix);
    EXPECT_EQ(home->Calls().find("WINEPREFIX=" + bottles + "\n" + home->layout.runner + "\n"), 0u) << home->Calls();
    EXPECT_EQ(install::AcceleratorGamePrefix(), bottles);

    // The pick holds: no second choice (a window would stay until the
    // watchdog closed it, which is a no).
    shown = false;
    run = Start({}, "", &shown, why);
    EXPECT_FALSE(shown);
    ASSERT_TRUE(run.IsStarted()) << platform::ToUtf8(why);
    run.Wait();
}

} // namespace
