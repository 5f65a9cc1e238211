// The game managers' prefixes as a player meets them, in one signed-in
// client: for each layout (Lutris, Steam, Bottles, Heroic, native and
// Flatpak, and PlayOnLinux) the plugin page's executable chooser finds World
// of Warcraft in the tool's prefix and a plugin installs into its AddOns;
// then, for each of them and the default prefix, an accelerator's installer
// and uninstaller run in that prefix (one with folders in the prefix of its
// chosen folders, one without in the prefix of the player's game) with the
// Wine that prefix runs with (its runner records the runs), and a Proton
// prefix is left to Steam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/SignedInClient.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/PrefixHomes.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::PrefixLayout;

namespace {

constexpr const char* kChooserTitle = "winterspringlauncher";
const Point kRavoButton = AppRowButton(0), kBoostButton = AppRowButton(1);

class E2ePrefixes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClientHarness::MissingTool() || platform::Process::FindWine().empty()) return;
        s = new Shared;
        ClientHarness::Service().Reset();
        ClientHarness::Service().SetData(AcceleratorCatalogue(QUELORA_WINDOWS_PROGRAMS));
        ClientHarness& client = s->client;
        // Only the default layout makes the default prefix, and a wine of
        // its own first on the PATH.
        client.SetEnv("WINEPREFIX", client.Home() + "/.wine");
        client.SetEnv("PATH", client.Home() + "/bin:" + std::getenv("PATH"));
        client.SetEnv("WINEDEBUG", "-all");
        if (!s->StartAndSignIn() || !OpenPluginTab(client, s->main)) return;
        s->ready = true;
    }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        if (platform::Process::FindWine().empty()) GTEST_SKIP() << "no wine";
        ASSERT_TRUE(s && s->ready) << "the client signed in with its game page open";
    }

    static ClientHarness& client() { return s->client; }
    static const std::string& main() { return s->main; }

    // One layout in the home, the last one's gone (its wineserver ended).
    static testsupport::PrefixHome Layout(PrefixLayout layout, bool realWine) {
        if (!s->layout.prefix.empty())
            testsupport::Run("env WINEPREFIX=" + testsupport::Quote(s->layout.prefix) + " wineserver -k 2>/dev/null");
        const std::string home = client().Home();
        for (const std::string& path : {home + "/Games", home + "/SteamLibrary", home + "/SteamLibrary-flatpak",
                                        home + "/.var", home + "/.PlayOnLinux", home + "/.wine", home + "/bin",
                                        home + "/calls.log",
                                        client().ConfigHome() + "/lutris", client().ConfigHome() + "/heroic",
                                        client().DataHome() + "/lutris", client().DataHome() + "/bottles",
                                        client().DataHome() + "/Steam"})
            fs::remove_all(path);
        s->layout = testsupport::MakePrefixHome(layout, home, realWine, client().ConfigHome(), client().DataHome());
        return s->layout;
    }
    static std::string Record(const std::string& section, const wchar_t* key) {
        return platform::ToUtf8(platform::IniFile(ConfigIniPath(client()))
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

    struct Shared : SignedInClient {
        testsupport::PrefixHome layout;
    };
    static inline Shared* s = nullptr;
};

} // namespace

TEST_F(E2ePrefixes, ThePluginPageFindsTheGameInEachLayoutAndInstallsIntoItsAddOns) {
    for (PrefixLayout layout : testsupport::AllPrefixLayouts()) {
        const std::string name = testsupport::LayoutName(layout);
        SCOPED_TRACE(name);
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
        // Where the plugin would replace something, the question first.
        std::vector<std::string> windows;
        ASSERT_TRUE(ClientHarness::Until([&] {
            windows = client().Windows();
            return windows.size() == 1 || (windows.size() == 2 && windows.back() != *folders);
        }, 20s));
        if (windows.size() == 2) {
            client().Settled(windows.back());
            client().Click(windows.back(), kBoxOk);
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return fs::exists(addOns + "/QueloraBar/Locales/zhCN.lua"); }, 60s))
            << "the plugin in the AddOns of the game in " << home.prefix;
        EXPECT_EQ(Record("plugin_102", L"install_path"), addOns + "/");
        EXPECT_EQ(Record("plugin_102", L"wine_prefix"), testsupport::RealPath(home.prefix));
        EXPECT_TRUE(ClientHarness::Until([&] { return Record("plugin_102", L"installed") == "1"; }));
    }
}

TEST_F(E2ePrefixes, AnAcceleratorRunsInEachLayoutsPrefixWithItsWineAndNeverInSteams) {
    // The applications page, its accelerator rows.
    ASSERT_TRUE(client().ClickUntil(main(), kAppsButton,
                                    [] { return client().Shows(main(), kBoostButton, kDownloadGreen); }));
    client().Click(main(), kEmptyPage);
    // Type 4 installs into the folders typed in the window, inside the
    // layout's prefix; type 2 from the client's cache into the prefix of the
    // player's game, the one World of Warcraft there is.
    struct Case {
        PrefixLayout layout;
        bool cached;
    } cases[] = {{PrefixLayout::Default, false},       {PrefixLayout::Lutris, false},
                 {PrefixLayout::LutrisFlatpak, true},  {PrefixLayout::Steam, false},
                 {PrefixLayout::SteamFlatpak, true},   {PrefixLayout::Bottles, true},
                 {PrefixLayout::BottlesFlatpak, false}, {PrefixLayout::Heroic, true},
                 {PrefixLayout::HeroicFlatpak, false}, {PrefixLayout::PlayOnLinux, false}};
    for (const Case& c : cases) {
        const std::string name = testsupport::LayoutName(c.layout);
        SCOPED_TRACE(name);
        const bool steam = c.layout == PrefixLayout::Steam || c.layout == PrefixLayout::SteamFlatpak;
        const testsupport::PrefixHome home = Layout(c.layout, !steam);
        const std::string prefix = testsupport::RealPath(home.prefix);
        const std::string folder = prefix + "/drive_c/Program Files (x86)/" + (c.cached ? "Ravo" : "Boost");
        const Point button = c.cached ? kRavoButton : kBoostButton;
        const size_t installed = Balloons("安装成功！"), removed = Balloons("卸载成功！");

        client().Click(main(), button);
        if (!c.cached) {
            auto folders = client().WaitForWindows(2);
            ASSERT_TRUE(folders) << "the folder window";
            TypeInto(*folders, "selpath.xml", "download_path_edit", folder);
            TypeInto(*folders, "selpath.xml", "install_path_edit", folder);
            client().Screenshot("prefix-accelerator-folders-" + name);
            client().Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
            ASSERT_TRUE(ClientHarness::Until([&] { return client().Windows().back() != *folders; }));
        }
        if (steam) {
            // Downloaded, and not run in the Proton prefix.
            auto box = client().WaitForWindows(2, 60s);
            ASSERT_TRUE(box) << "the box that says Steam must start it";
            client().Screenshot("prefix-accelerator-refused-" + name);
            client().Click(*box, kBoxOnlyButton);
            ASSERT_TRUE(client().WaitForWindows(1));
            EXPECT_EQ(Calls(), "");
            continue;
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("安装成功！") > installed; }, 120s))
            << "the install detected in the layout's prefix\n" << Calls();
        EXPECT_EQ(Record(c.cached ? "jsq_other_app_2" : "jsq_other_app_41", L"wine_prefix"), prefix);
        client().Click(main(), kEmptyPage);
        client().Click(main(), button);
        if (!c.cached) {
            auto view = client().WaitForWindows(2);
            ASSERT_TRUE(view) << "the path view";
            client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("卸载成功！") > removed; }, 120s)) << Calls();
        client().Click(main(), kEmptyPage);
        EXPECT_FALSE(fs::exists(folder + "/unins000.exe"));

        // The installer, then the uninstaller, each in the prefix through its Wine.
        const std::string run = "WINEPREFIX=" + prefix + "\n" + home.runner + "\n";
        const std::string installer =
            c.cached ? testsupport::RealPath(client().ProgramFolder()) + "/cache/ravo-setup.exe" : folder + "/boost-setup.exe";
        const std::string calls = Calls();
        EXPECT_EQ(calls.find(run + installer), 0u) << calls;
        EXPECT_NE(calls.find(run, 1), std::string::npos) << calls;
        EXPECT_NE(calls.find("unins000.exe"), std::string::npos) << calls;
    }
}
