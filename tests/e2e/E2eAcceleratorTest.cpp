// Accelerators and plugin uninstalls as a person meets them, in one signed-in
// client over a real Wine prefix: an installer that cannot run without wine
// says so; with wine, an Inno-style accelerator (type 2) installs from the
// program's cache, its row shows it installed, and its uninstall runs a copy
// of its uninstaller until its Uninstall key is gone; a type-4 accelerator
// installs into the folders its folder window offers and is removed through
// its path view; a plugin uninstall by the service's deletion list removes
// exactly the listed files. The tests follow one another on the same client.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/SignedInClient.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/PeBuilder.h"
#include "support/WinePrefix.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Point RowButton(int row) { return AppRowButton(row); }
constexpr int kRavoRow = 0, kBoostRow = 1;
// The first plugin row's view button (its details open, 201 high).
constexpr Point kFirstPluginButton{190 + 685, kListTop + 32};
// The gap between the home page's first two tiles, under the wide
// navigation bar while that is open.
constexpr Point kBesideFirstTile{235, 400};

const char* const kBoostKey =
    "Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QueloraBoost";

// The prefix and wine's folder outlive the client that uses them.
struct AcceleratorFolders {
    testsupport::WinePrefix prefix;
    testsupport::TempDir wineBin;
    std::string game;
};

class E2eAccelerators : public SignedInSuite<E2eAccelerators, AcceleratorFolders> {
public:
    static std::optional<std::string> Missing() { return ClientHarness::MissingToolOrWine(); }
    static constexpr const char* kReady = "the client signed in with its applications page open";
    static bool Prepare() {
        ClientHarness::Service().SetData(AcceleratorCatalogue(QUELORA_WINDOWS_PROGRAMS));

        ClientHarness& client = s->client;
        client.SetEnv("WINEPREFIX", s->prefix.path());
        client.SetEnv("WINEDEBUG", "-all");
        // wine comes and goes with the links in this folder.
        client.SetEnv("PATH", s->wineBin.path());

        // A game folder whose add-ons every plugin of the first game page
        // counts as installed into.
        s->game = s->prefix.DriveC() + "/Program Files (x86)/World of Warcraft/_classic_era_/";
        for (const char* file : {"Interface/AddOns/Foo/Foo.toc", "Interface/AddOns/Foo/core.lua",
                                 "Interface/AddOns/Foo.txt", "Interface/AddOns/Bar/Bar.toc"})
            testsupport::WriteFile(s->game + file, "x");
        testsupport::WriteFile(s->game + "WowClassic.exe", testsupport::PeBuilder().Build());
        std::string config;
        for (int id = 101; id <= 114; ++id)
            config += "[plugin_" + std::to_string(id) + "]\npath=" + s->game + "\ninstall_path=" + s->game +
                      "\ninstalled=1\n";
        testsupport::WriteFile(ConfigPath(), config);

        if (!s->StartAndSignIn()) return false;
        const std::string& main = s->main;
        if (!ClientHarness::Until([] { return Calls("/Box/Game/getSoftwaresList") >= 1; }, 60s)) return false;
        if (!WaitForHomePage(client, main, 0)) return false;
        // The first click may only open the wide bar under the mouse; the
        // page is open once its first row's download button shows.
        if (!client.ClickUntil(main, kAppsButton,
                               [&] { return client.Shows(main, RowButton(kRavoRow), kDownloadGreen); }))
            return false;
        client.Click(main, kEmptyPage);
        return true;
    }

protected:
    static size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }
    static std::string ConfigPath() { return s->client.Home() + "/../data/queloraplay/config.ini"; }
    static std::string Config(const std::string& section, const wchar_t* key) {
        return platform::ToUtf8(platform::IniFile(ConfigPath()).GetString(platform::FromUtf8(section), key));
    }
    static void LinkWine(bool present) {
        for (const char* name : {"wine", "wineserver"}) {
            const std::string link = s->wineBin.path() + "/" + name;
            fs::remove(link);
            if (present) fs::create_symlink(std::string("/usr/bin/") + name, link);
        }
    }
    static size_t Balloons(const std::string& title, const std::string& text) { return s->Balloons(title, text); }
    // Whether the prefix's machine hive holds a key, once its wineserver has
    // written what the programs did (the client waits for that before it
    // looks, so this only waits when the client did not need to).
    static bool HiveHas(const char* key, bool expected) {
        bool has = !expected;
        ClientHarness::Until([&] {
            has = testsupport::ReadFile(s->prefix.path() + "/system.reg").find(key) != std::string::npos;
            return has == expected;
        }, 15s);
        return has;
    }
    void ClickRow(int row) {
        client().Click(main(), RowButton(row));
        client().Click(main(), kEmptyPage);
    }
};

} // namespace

TEST_F(E2eAccelerators, WithoutWineTheInstallerStartSaysSo) {
    LinkWine(false);
    client().Click(main(), kEmptyPage);
    client().Screenshot("accelerator-page-not-installed");
    ClickRow(kRavoRow);
    // Downloaded and verified into the cache, then the box about wine.
    auto box = client().WaitForWindows(2, 60s);
    ASSERT_TRUE(box) << "the box that says why nothing ran";
    client().Screenshot("accelerator-no-wine");
    EXPECT_TRUE(fs::exists(client().ProgramFolder() + "/cache/ravo-setup.exe"));
    client().Click(*box, kBoxOnlyButton);
    ASSERT_TRUE(client().WaitForWindows(1));
    EXPECT_FALSE(HiveHas("_is1", false));
}

TEST_F(E2eAccelerators, AnInnoKindAcceleratorInstallsShowsInstalledAndUninstallsThroughItsCopy) {
    LinkWine(true);
    ClickRow(kRavoRow);
    ASSERT_TRUE(ClientHarness::Until([] { return Balloons("安装成功！", "Ravo加速器") == 1; }, 120s))
        << "the install detected in the prefix's registry";
    const std::string folder = s->prefix.DriveC() + "/Program Files (x86)/Ravo";
    EXPECT_TRUE(fs::exists(folder + "/unins000.exe"));
    EXPECT_TRUE(HiveHas(kRavoUninstallKey, true));
    // The verified installer is not kept once the install is detected.
    EXPECT_FALSE(fs::exists(client().ProgramFolder() + "/cache/ravo-setup.exe"));
    client().Click(main(), kEmptyPage);
    client().Settled(main());
    client().Screenshot("accelerator-page-installed");

    // "卸载" lies where the download button was.
    ClickRow(kRavoRow);
    ASSERT_TRUE(ClientHarness::Until([] { return Balloons("卸载成功！", "Ravo加速器") == 1; }, 120s))
        << "the uninstaller ran and the key is gone";
    EXPECT_FALSE(HiveHas(kRavoUninstallKey, false));
    EXPECT_FALSE(fs::exists(folder + "/unins000.exe"));
    EXPECT_FALSE(fs::exists(folder + "/booster.exe"));
    client().Click(main(), kEmptyPage);
    client().Settled(main());
    client().Screenshot("accelerator-page-uninstalled");
}

TEST_F(E2eAccelerators, ATypeFourAcceleratorInstallsIntoItsFoldersAndGoesThroughItsPathView) {
    LinkWine(true);
    client().Click(main(), RowButton(kBoostRow));
    auto folders = client().WaitForWindows(2);
    ASSERT_TRUE(folders) << "the folder window";
    client().Screenshot("accelerator-folder-window");
    client().Click(*folders, ControlCentre("selpath.xml", "ok_btn"));
    ASSERT_TRUE(ClientHarness::Until([] { return Balloons("安装成功！", "星途加速器") == 1; }, 120s));
    // The first fixed drive is the prefix's C: drive.
    const std::string download = s->prefix.DriveC() + "/星途加速器/";
    EXPECT_EQ(Config("jsq_other_app_41", L"path"), download);
    EXPECT_EQ(Config("jsq_other_app_41", L"installed"), "1");
    EXPECT_TRUE(fs::exists(download + "boost-setup.exe"));
    EXPECT_TRUE(HiveHas(kBoostKey, true));
    client().Click(main(), kEmptyPage);
    client().Settled(main());
    client().Screenshot("accelerator-page-type4-installed");

    client().Click(main(), RowButton(kBoostRow));
    auto view = client().WaitForWindows(2);
    ASSERT_TRUE(view) << "the path view";
    client().Settled(*view);
    client().Screenshot("accelerator-path-view");
    client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
    ASSERT_TRUE(ClientHarness::Until([] { return Balloons("卸载成功！", "星途加速器") == 1; }, 120s));
    EXPECT_EQ(Config("jsq_other_app_41", L"installed"), "0");
    EXPECT_FALSE(HiveHas(kBoostKey, false));
}

TEST_F(E2eAccelerators, APluginUninstallByDeletionListRemovesExactlyTheListedFiles) {
    // "游戏库" of the wide navigation bar, as "全部应用" above: the library
    // is open once the first row's download button has gone for the tiles.
    ASSERT_TRUE(client().ClickUntil(main(), kLibraryButton, [&] {
        return !client().Shows(main(), RowButton(kRavoRow), kDownloadGreen) &&
               !client().Shows(main(), Tile(0), kPageBackground);
    }));
    // The wide bar closes off the first tile: the gap beside it shows the page.
    ASSERT_TRUE(client().ClickUntil(main(), kEmptyPage,
                                    [&] { return client().Shows(main(), kBesideFirstTile, kPageBackground); }));
    ASSERT_TRUE(OpenPluginTab(client(), main()));
    client().Settled(main());  // the rows of the list
    client().Click(main(), kFirstPluginButton);
    auto view = client().WaitForWindows(2);
    ASSERT_TRUE(view) << "the path view";
    client().Screenshot("plugin-path-view");
    client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
    ASSERT_TRUE(ClientHarness::Until([] { return Calls("/files/deletion/good.json") >= 1; }));
    // The question takes the path view's place.
    std::string question;
    ASSERT_TRUE(ClientHarness::Until([&] {
        const auto windows = client().Windows();
        if (windows.size() != 2 || windows.back() == *view) return false;
        question = windows.back();
        return true;
    })) << "the question about the listed files";
    client().Settled(question);
    client().Screenshot("plugin-uninstall-question");
    client().Click(question, kBoxOk);
    ASSERT_TRUE(ClientHarness::Until([] { return !fs::exists(s->game + "Interface/AddOns/Foo.txt"); }));
    EXPECT_FALSE(fs::exists(s->game + "Interface/AddOns/Foo"));
    EXPECT_TRUE(fs::exists(s->game + "Interface/AddOns/Bar/Bar.toc"));
    EXPECT_TRUE(fs::exists(s->game + "WowClassic.exe"));
    ASSERT_TRUE(ClientHarness::Until([] { return s->Balloons("卸载成功！") > 0; }));
    ASSERT_TRUE(AnswerBox(client(), main(), kBoxOk, "plugin-uninstall-trashed"));
    client().Settled(main());
    client().Screenshot("plugin-row-uninstalled");
}
