// The game managers' prefixes as a player meets them, in one signed-in
// client whose home has no default Wine prefix: for each layout (Lutris,
// Steam, Bottles, Heroic, native and Flatpak, and PlayOnLinux) the plugin
// page's executable chooser finds World of Warcraft in the tool's prefix and
// a plugin installs into its AddOns; then an accelerator's installer and
// uninstaller run in the prefix of its chosen folders with the Wine the tool
// names (its runner records the runs), and a Proton prefix is left to Steam.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/FakeNotifications.h"
#include "support/PrefixHomes.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::PrefixLayout;

namespace {

constexpr const char* kChooserTitle = "winterspringlauncher";
constexpr Point kBoostButton = {90 + 985, 86 + 44 + 10 + 32};

class E2ePrefixes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClientHarness::MissingTool() || platform::Process::FindWine().empty()) return;
        s = new Shared;
        ClientHarness::Service().Reset();
        Json::Value data;
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        data["accelerators"].append(Accelerator("41", "星途加速器", "4",
                                                std::string(QUELORA_WINDOWS_PROGRAMS) + "/boost-setup.exe",
                                                "QueloraBoost"));
        ClientHarness::Service().SetData(data);
        s->notifications = std::make_unique<testsupport::FakeNotificationService>(s->bus.Address(), true);
        ClientHarness& client = s->client;
        client.SetEnv("DBUS_SESSION_BUS_ADDRESS", s->bus.Address());
        client.SetEnv("GSETTINGS_BACKEND", "memory");
        client.SetEnv("WINEPREFIX", client.Home() + "/.wine");  // not there
        client.SetEnv("WINEDEBUG", "-all");
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
        if (!client.Start()) return;
        s->main = SignInByCode(client, "13800000000", 90s);
        if (s->main.empty() || !OpenPluginTab(client, s->main)) return;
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
                                        home + "/.var", home + "/.PlayOnLinux", home + "/calls.log",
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
    static size_t Balloons(const std::string& title) {
        size_t n = 0;
        for (const auto& call : s->notifications->Calls()) n += call.summary == title;
        return n;
    }
    static std::string Calls() {
        return fs::exists(s->layout.CallsLog()) ? testsupport::ReadFile(s->layout.CallsLog()) : std::string();
    }
    // Types a path over an edit's text.
    static void TypeInto(const std::string& window, const char* layout, const char* edit, const std::string& text) {
        client().Click(window, ControlCentre(layout, edit));
        client().Key("ctrl+a");
        client().Type(text);
    }

    struct Shared {
        ClientHarness client;
        testsupport::PrivateBus bus;
        std::unique_ptr<testsupport::FakeNotificationService> notifications;
        testsupport::PrefixHome layout;
        std::string main;
        bool ready = false;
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
        // The game found in the prefix is chosen already: the player confirms it.
        std::this_thread::sleep_for(1500ms);
        client().Screenshot("prefix-chooser-" + name);
        client().Focus(*chooser);
        client().Key("Return");
        ASSERT_TRUE(ClientHarness::Until([&] { return !client().WaitForWindowNamed(kChooserTitle, 100ms); }, 20s));
        client().Click(*folders, ControlCentre("selpluginpath.xml", "ok_btn"));
        // Where the plugin would replace something, the question first.
        std::vector<std::string> windows;
        ASSERT_TRUE(ClientHarness::Until([&] {
            windows = client().Windows();
            return windows.size() == 1 || (windows.size() == 2 && windows.back() != *folders);
        }, 20s));
        if (windows.size() == 2) {
            std::this_thread::sleep_for(150ms);
            client().Click(windows.back(), kBoxOk);
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return fs::exists(addOns + "/QueloraBar/Locales/zhCN.lua"); }, 60s))
            << "the plugin in the AddOns of the game in " << home.prefix;
        EXPECT_EQ(Record("plugin_102", L"install_path"), addOns + "/");
        EXPECT_EQ(Record("plugin_102", L"wine_prefix"), testsupport::RealPath(home.prefix));
        EXPECT_TRUE(ClientHarness::Until([&] { return Record("plugin_102", L"installed") == "1"; }));
    }
}

TEST_F(E2ePrefixes, AnAcceleratorRunsInTheToolsPrefixWithItsWineAndNeverInSteams) {
    // The applications page, its accelerator row.
    ASSERT_TRUE(client().ClickUntil(main(), kAppsButton,
                                    [] { return client().Shows(main(), kBoostButton, kDownloadGreen); }));
    client().Click(main(), kEmptyPage);
    for (PrefixLayout layout : {PrefixLayout::Lutris, PrefixLayout::BottlesFlatpak, PrefixLayout::HeroicFlatpak,
                                PrefixLayout::PlayOnLinux, PrefixLayout::Steam}) {
        const std::string name = testsupport::LayoutName(layout);
        SCOPED_TRACE(name);
        const bool steam = layout == PrefixLayout::Steam;
        const testsupport::PrefixHome home = Layout(layout, !steam);
        const std::string folder = testsupport::RealPath(home.prefix) + "/drive_c/Program Files (x86)/Boost";
        const size_t installed = Balloons("安装成功！"), removed = Balloons("卸载成功！");

        client().Click(main(), kBoostButton);
        auto folders = client().WaitForWindows(2);
        ASSERT_TRUE(folders) << "the folder window";
        TypeInto(*folders, "selpath.xml", "download_path_edit", folder);
        TypeInto(*folders, "selpath.xml", "install_path_edit", folder);
        client().Screenshot("prefix-accelerator-folders-" + name);
        client().Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
        if (steam) {
            // Downloaded into the Proton prefix, and not run there.
            const auto boxShown = [&] {
                const auto windows = client().Windows();
                return windows.size() == 2 && windows.back() != *folders;
            };
            ASSERT_TRUE(ClientHarness::Until(boxShown, 60s))
                << "the box that says Steam must start it";
            client().Screenshot("prefix-accelerator-steam");
            client().Click(client().Windows().back(), kBoxOnlyButton);
            ASSERT_TRUE(client().WaitForWindows(1));
            EXPECT_EQ(Calls(), "");
            continue;
        }
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("安装成功！") > installed; }, 120s))
            << "the install detected in the tool's prefix\n" << Calls();
        EXPECT_EQ(Record("jsq_other_app_41", L"wine_prefix"), testsupport::RealPath(home.prefix));
        client().Click(main(), kEmptyPage);
        client().Click(main(), kBoostButton);
        auto view = client().WaitForWindows(2);
        ASSERT_TRUE(view) << "the path view";
        client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
        ASSERT_TRUE(ClientHarness::Until([&] { return Balloons("卸载成功！") > removed; }, 120s)) << Calls();
        client().Click(main(), kEmptyPage);

        // The installer, then the uninstaller, each in the prefix through the tool's Wine.
        const std::string run = "WINEPREFIX=" + testsupport::RealPath(home.prefix) + "\n" + home.runner + "\n";
        const std::string calls = Calls();
        EXPECT_EQ(calls.find(run + folder + "/boost-setup.exe"), 0u) << calls;
        EXPECT_NE(calls.find(run, 1), std::string::npos) << calls;
        EXPECT_NE(calls.find("unins000.exe"), std::string::npos) << calls;
    }
}
