// The game managers' prefixes as a player meets them, in one signed-in
// client: for each layout (Lutris, Steam, Bottles, Heroic, native and
// Flatpak, Heroic's Proton and its prefixes folder, PlayOnLinux, a prefix
// named in GBK) the plugin page's executable chooser finds World of Warcraft
// in the tool's prefix and a plugin installs into its AddOns; then, for each
// of them and the default prefix, a type-4 accelerator (its folders in no
// prefix) and a type-2 one (from the client's cache) install and uninstall
// in the prefix of the player's game with the Wine that prefix runs with
// (its runner records the runs; real Wine, real installers), a Proton
// prefix is left to the tool that made it, games in two prefixes are the
// player's to choose between, and no game at all makes no fresh prefix
// without the player's yes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <tuple>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/SignedInClient.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/PrefixHomes.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::PrefixLayout;

namespace {

constexpr const char* kChooserTitle = "winterspringlauncher";
const Point kRavoButton = AppRowButton(0), kBoostButton = AppRowButton(1);

// The layout of the prefixes in the client's home that the tests made last.
struct PrefixesLayout {
    testsupport::PrefixHome layout;
};

class E2ePrefixes : public SignedInSuite<E2ePrefixes, PrefixesLayout> {
public:
    static std::optional<std::string> Missing() { return ClientHarness::MissingToolOrWine(); }
    static bool Prepare() {
        ClientHarness::Service().SetData(AcceleratorCatalogue(QUELORA_WINDOWS_PROGRAMS));
        ClientHarness& client = s->client;
        // Only the default layout makes the default prefix, and a wine of
        // its own first on the PATH.
        client.SetEnv("WINEPREFIX", client.Home() + "/.wine");
        client.SetEnv("PATH", client.Home() + "/bin:" + std::getenv("PATH"));
        client.SetEnv("WINEDEBUG", "-all");
        return s->StartAndSignIn() && OpenPluginTab(client, s->main);
    }

protected:
    // One layout in the home, the last one's gone (its wineserver ended).
    static testsupport::PrefixHome Layout(PrefixLayout layout, bool realWine) {
        if (!s->layout.prefix.empty())
            testsupport::Run("env WINEPREFIX=" + testsupport::Quote(s->layout.prefix) + " wineserver -k 2>/dev/null");
        const std::string home = client().Home();
        for (const std::string& path : {home + "/Games", home + "/Steam Library", home + "/Steam Library-flatpak",
                                        home + "/.var", home + "/.PlayOnLinux", home + "/.wine", home + "/bin",
                                        home + "/Downloads", home + "/calls.log",
                                        client().ConfigHome() + "/lutris", client().ConfigHome() + "/heroic",
                                        client().DataHome() + "/lutris", client().DataHome() + "/bottles",
                                        client().DataHome() + "/Steam"})
            fs::remove_all(path);
        s->layout = testsupport::MakePrefixHome(layout, home, realWine, client().ConfigHome(), client().DataHome());
        // Debian's wine, first on the PATH, records its runs too.
        if (layout != PrefixLayout::Default) testsupport::MakeRunner(home + "/bin/wine", s->layout.CallsLog());
        return s->layout;
    }
    // A second layout in the same home, with real Wine.
    static testsupport::PrefixHome AlsoLayout(PrefixLayout layout) {
        return testsupport::MakePrefixHome(layout, client().Home(), true, client().ConfigHome(), client().DataHome());
    }
    // A record as the bytes of the path it holds.
    static std::string Record(const std::string& section, const wchar_t* key) {
        return platform::FileName(platform::IniFile(ConfigIniPath(client()))
                                      .GetString(platform::FromUtf8(section), key));
    }
    static size_t Balloons(const std::string& title) { return s->Balloons(title); }
    static std::string Calls() {
        return fs::exists(s->layout.CallsLog()) ? testsupport::ReadFile(s->layout.CallsLog()) : std::string();
    }
    // Types a path over an edit's text.
    static void TypeInto(const std::string& window, const char* layout, const char* edit, const std::string& text) {
        client().Click(window, ControlCentre(layout, edit));
        client().Key("ctrl+a");
        client().Type(text);
    }
};

} // namespace

// One layout a test, each within the time a test may take.
class E2ePrefixPlugins : public E2ePrefixes, public ::testing::WithParamInterface<PrefixLayout> {};

TEST_P(E2ePrefixPlugins, ThePluginPageFindsTheGameAndInstallsIntoItsAddOns) {
    const PrefixLayout layout = GetParam();
    const std::string name = testsupport::LayoutName(layout);
    const testsupport::PrefixHome home = Layout(layout, false);
    const std::string addOns = testsupport::RealPath(home.Retail()) + "/Interface/AddOns";
    // The rows are built again: the last layout's install is gone with it.
    ASSERT_TRUE(SearchPlugins(client(), main(), U"团队框架", "102"));
    client().Click(main(), kFirstRowButton);
    auto folders = client().WaitForWindows(2);
    ASSERT_TRUE(folders) << "the folder window";
    client().Click(*folders, ControlCentre("selpluginpath.xml", "choose_download_btn"));
    auto chooser = client().WaitForWindowNamed(kChooserTitle);
    ASSERT_TRUE(chooser) << "the file chooser";
    // The game found in the prefix is chosen already once its folder is
    // listed: the player confirms it (a Return before that chooses nothing).
    client().Settled(*chooser);
    client().Screenshot("prefix-chooser-" + name);
    ASSERT_TRUE(client().KeyUntil(*chooser, "Return",
                                  [&] { return !client().WaitForWindowNamed(kChooserTitle, 0ms); }));
    client().Click(*folders, ControlCentre("selpluginpath.xml", "ok_btn"));
    // Where the plugin would replace something, a question comes, maybe only
    // after the folder window went: it is answered whenever it shows, until
    // the plugin is in.
    const auto installed = [&] { return fs::exists(addOns + "/QueloraBar/Locales/zhCN.lua"); };
    bool replaced = false;
    ASSERT_TRUE(ClientHarness::Until([&] {
        if (installed()) return true;
        const std::vector<std::string> windows = client().Windows();
        if (windows.size() == 2 && windows.back() != *folders) {
            client().Settled(windows.back());
            client().Click(windows.back(), kBoxOk);
            replaced = true;
        }
        return false;
    }, 120s)) << "the plugin in the AddOns of the game in " << home.prefix;
    // What it replaced went to the Trash, and the box that says so offers
    // to undo it: the player keeps the install. (Left open, it would hold
    // the main window and take the next search's keys.)
    if (replaced) {
        EXPECT_TRUE(AnswerBox(client(), main(), kBoxOk, "prefix-replaced-" + name));
    }
    EXPECT_EQ(Record("plugin_102", L"install_path"), addOns + "/");
    EXPECT_EQ(Record("plugin_102", L"wine_prefix"), testsupport::RealPath(home.prefix));
    EXPECT_TRUE(ClientHarness::Until([&] { return Record("plugin_102", L"installed") == "1"; }));
}

INSTANTIATE_TEST_SUITE_P(EachLayout, E2ePrefixPlugins, ::testing::ValuesIn(testsupport::AllPrefixLayouts()),
                         [](const auto& info) { return std::string(testsupport::LayoutName(info.param)); });

namespace {

// choosegame.xml: its games' options from the list's top, 32 high and 2
// apart; "确定" where the message box has its own.
Point GameOption(int i) { return {351 + 30 + 218, 222 + 92 + 6 + 16 + i * 34}; }
constexpr Point kChoiceOk{674, 222 + 324};

// The two accelerators of the applications page: type 2 installs from the
// client's cache, type 4 from the folders typed into its window.
struct AcceleratorRow {
    Point button;
    const char* section;
    bool cached;
};
const AcceleratorRow kRavo{kRavoButton, "jsq_other_app_2", true}, kBoost{kBoostButton, "jsq_other_app_41", false};

} // namespace

class E2ePrefixRuns : public E2ePrefixes {
protected:
    static void OpenApps() {
        ASSERT_TRUE(client().ClickUntil(main(), kAppsButton,
                                        [] { return client().Shows(main(), kBoostButton, kDownloadGreen); }));
        client().Click(main(), kEmptyPage);
    }

    // Its download, as the player starts it; type 4 downloads to and
    // installs from folders in no prefix, as the folder window offers them.
    static void Download(const AcceleratorRow& a, const std::string& shot) {
        client().Click(main(), a.button);
        if (a.cached) return;
        auto folders = client().WaitForWindows(2);
        ASSERT_TRUE(folders) << "the folder window";
        const std::string folder = client().Home() + "/Downloads/Boost";
        TypeInto(*folders, "selpath.xml", "download_path_edit", folder);
        TypeInto(*folders, "selpath.xml", "install_path_edit", folder);
        client().Screenshot("prefix-accelerator-folders-" + shot);
        client().Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
        ASSERT_TRUE(ClientHarness::Until([&] { return client().Windows().back() != *folders; }));
    }

    // Installs, answering the box that shows first where there is one
    // (okButton: its place), and uninstalls again; the installer ran where
    // the balloon says.
    static void InstallAndUninstall(const AcceleratorRow& a, const std::string& shot, std::optional<Point> okButton = {}) {
        const size_t installed = Balloons("安装成功！"), removed = Balloons("卸载成功！");
        Download(a, shot);
        if (okButton) {
            auto box = client().WaitForWindows(2, 60s);
            ASSERT_TRUE(box) << "the question before the installer";
            client().Settled(*box);
            client().Screenshot("prefix-accelerator-asks-" + shot);
            client().Click(*box, *okButton);
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("安装成功！") > installed; }, 120s))
            << "the install detected in the game's prefix\n" << Calls();
        client().Click(main(), kEmptyPage);
        client().Click(main(), a.button);
        if (!a.cached) {
            auto view = client().WaitForWindows(2);
            ASSERT_TRUE(view) << "the path view";
            client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("卸载成功！") > removed; }, 120s)) << Calls();
        client().Click(main(), kEmptyPage);
    }

    // Every run the runners recorded (runs of them): in prefix, through
    // wine; the installer of each accelerator in accelerators among them.
    static void ExpectRunsIn(const std::string& prefix, const std::string& wine, size_t runs,
                             std::initializer_list<AcceleratorRow> accelerators) {
        const std::string calls = Calls();
        size_t found = 0;
        for (size_t at = calls.find("WINEPREFIX="); at != std::string::npos; at = calls.find("WINEPREFIX=", at + 1)) {
            ++found;
            const std::string run = "WINEPREFIX=" + prefix + "\n" + wine + "\n";
            EXPECT_EQ(calls.compare(at, run.size(), run), 0) << calls.substr(at, 300);
        }
        EXPECT_EQ(found, runs) << calls;
        for (const AcceleratorRow& a : accelerators) {
            const std::string installer = a.cached ? testsupport::RealPath(client().ProgramFolder()) + "/cache/ravo-setup.exe"
                                                   : client().Home() + "/Downloads/Boost/boost-setup.exe";
            EXPECT_NE(calls.find(installer), std::string::npos) << calls;
        }
    }
};

// A layout with one kind of accelerator, a test each.
class E2ePrefixAccelerators : public E2ePrefixRuns,
                              public ::testing::WithParamInterface<std::tuple<PrefixLayout, bool>> {};

TEST_P(E2ePrefixAccelerators, RunInThePrefixOfThePlayersGameWithItsWineAndNeverInAProtonOne) {
    const auto [layout, cached] = GetParam();
    const AcceleratorRow& a = cached ? kRavo : kBoost;
    const std::string name = std::string(cached ? "2-" : "4-") + testsupport::LayoutName(layout);
    OpenApps();
    const bool proton = layout == PrefixLayout::Steam || layout == PrefixLayout::SteamFlatpak ||
                        layout == PrefixLayout::HeroicProton;
    const testsupport::PrefixHome home = Layout(layout, !proton);
    if (proton) {
        // Downloaded, and left to the tool that made the prefix.
        Download(a, name);
        auto box = client().WaitForWindows(2, 60s);
        ASSERT_TRUE(box) << "the box that names the tool to start it with";
        client().Settled(*box);
        client().Screenshot("prefix-accelerator-refused-" + name);
        client().Click(*box, kBoxOnlyButton);
        ASSERT_TRUE(client().WaitForWindows(1));
        client().Click(main(), kEmptyPage);
        EXPECT_EQ(Calls(), "");
        return;
    }
    // A tool that names no Wine of its own: Debian's, after the player's yes
    // (asked before the installer, which runs first in the prefix).
    const bool asks = home.runner.empty();
    InstallAndUninstall(a, name, asks ? std::optional<Point>(kBoxOk) : std::nullopt);
    EXPECT_EQ(Record(a.section, L"wine_prefix"), testsupport::RealPath(home.prefix));
    ExpectRunsIn(testsupport::RealPath(home.prefix), asks ? client().Home() + "/bin/wine" : home.runner, 2, {a});
}

// Each tool's native and Flatpak layouts take the two kinds in turn; the
// Proton prefixes and the one named in GBK take both.
INSTANTIATE_TEST_SUITE_P(
    EachLayout, E2ePrefixAccelerators,
    ::testing::Values(std::tuple{PrefixLayout::Default, false}, std::tuple{PrefixLayout::Lutris, true},
                      std::tuple{PrefixLayout::LutrisFlatpak, false}, std::tuple{PrefixLayout::Steam, false},
                      std::tuple{PrefixLayout::SteamFlatpak, true}, std::tuple{PrefixLayout::Bottles, true},
                      std::tuple{PrefixLayout::BottlesFlatpak, false}, std::tuple{PrefixLayout::Heroic, false},
                      std::tuple{PrefixLayout::HeroicFlatpak, true}, std::tuple{PrefixLayout::HeroicProton, false},
                      std::tuple{PrefixLayout::HeroicProton, true}, std::tuple{PrefixLayout::HeroicPrefixes, false},
                      std::tuple{PrefixLayout::PlayOnLinux, true}, std::tuple{PrefixLayout::NonUtf8, false},
                      std::tuple{PrefixLayout::NonUtf8, true}),
    [](const auto& info) {
        return std::string(testsupport::LayoutName(std::get<0>(info.param))) +
               (std::get<1>(info.param) ? "_Type2" : "_Type4");
    });

TEST_F(E2ePrefixRuns, WithoutAGameNothingMakesAFreshPrefixWithoutAYes) {
    OpenApps();
    // No prefix at all: the question before Wine makes ~/.wine; a no runs nothing.
    Layout(PrefixLayout::Default, false);
    fs::remove_all(client().Home() + "/.wine");
    client().Click(main(), kRavoButton);
    auto box = client().WaitForWindows(2, 60s);
    ASSERT_TRUE(box) << "the question before a fresh prefix";
    client().Settled(*box);
    client().Screenshot("prefix-accelerator-fresh-question");
    client().Click(*box, kBoxCancel);
    box = client().WaitForWindows(2);
    ASSERT_TRUE(box) << "the box that says nothing ran";
    client().Click(*box, kBoxOnlyButton);
    ASSERT_TRUE(client().WaitForWindows(1));
    client().Click(main(), kEmptyPage);
    EXPECT_FALSE(fs::exists(client().Home() + "/.wine"));
    EXPECT_EQ(Calls(), "");
}

TEST_F(E2ePrefixRuns, WithTwoGamesThePlayerChoosesAndThePickHoldsForTheNextInstaller) {
    OpenApps();
    // Games in Lutris's prefix and in a bottle: the player picks the bottle's
    // for the first installer, and the pick holds for the second.
    Layout(PrefixLayout::Lutris, true);
    const testsupport::PrefixHome bottle = AlsoLayout(PrefixLayout::Bottles);
    const size_t installed = Balloons("安装成功！"), removed = Balloons("卸载成功！");
    client().Click(main(), kRavoButton);
    auto choice = client().WaitForWindows(2, 60s);
    ASSERT_TRUE(choice) << "the choice of the game";
    client().Settled(*choice);
    client().Screenshot("prefix-accelerator-game-choice");
    client().Click(*choice, GameOption(2));
    // On its way to the button, as a player's hand goes.
    client().Hover(*choice, kChoiceOk);
    client().Settled(*choice);
    client().Screenshot("prefix-accelerator-game-chosen");
    client().Click(*choice, kChoiceOk);
    ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("安装成功！") > installed; }, 120s)) << Calls();
    client().Click(main(), kEmptyPage);
    const std::string prefix = testsupport::RealPath(bottle.prefix);
    EXPECT_EQ(Record(kRavo.section, L"wine_prefix"), prefix);
    client().Click(main(), kRavoButton);
    ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("卸载成功！") > removed; }, 120s)) << Calls();
    client().Click(main(), kEmptyPage);
    InstallAndUninstall(kBoost, "4-choice");
    EXPECT_EQ(Record(kBoost.section, L"wine_prefix"), prefix);
    // Two installers, two uninstallers.
    ExpectRunsIn(prefix, bottle.runner, 4, {kRavo, kBoost});
    testsupport::Run("env WINEPREFIX=" + testsupport::Quote(bottle.prefix) + " wineserver -k 2>/dev/null");
}
