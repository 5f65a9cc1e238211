// The client killed (SIGKILL) at random moments of a one-click pack's
// install, as a crash or a power cut would: the pack's add-on part (two
// add-ons of 1500 files each) chosen alone in the pack window, without
// clearing first. After every kill the client starts again, and each add-on
// folder is wholly the old one or wholly the pack's; the add-ons the pack
// does not bring are never touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2ekill/KillTest.h"
#include "platform/IniFile.h"
#include "support/FolderTree.h"
#include "support/TempDir.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Leftovers;
using testsupport::TreeOf;

namespace {

constexpr const char* kPack = "101";
const char* const kPart = "/files/packs/parts/addons-large.zip";
// The pack window's "安装" below its details (onekeyplugin.xml: the 80-high
// button row at the foot of the 706 x 698 window, the button 160 x 40 in its
// middle).
constexpr Point kPackInstall{353, 658};

class E2ePackKill : public KillTest {
protected:
    void SetUp() override {
        KillTest::SetUp();
        if (IsSkipped()) return;
        // The catalogue's pack names the manifest whose add-on part is large.
        Json::Value data;
        data["packs"]["serve"]["pack101.json"] = "pack-large.json";
        ClientHarness::Service().SetData(data);
        game = MakeGameInPrefix(client);
        addOns = game + "/Interface/AddOns";
        testsupport::WriteFile(addOns + "/QueloraBar/QueloraBar.toc", "## Version: 1.0\n");
        testsupport::WriteFile(addOns + "/QueloraBar/Bar.lua", "-- the old bar\n");
        testsupport::WriteFile(addOns + "/DamageMeter/DamageMeter.toc", "## Version: 0.9\n");
        testsupport::WriteFile(addOns + "/DamageMeter/Data/f0000.lua", "-- the old meter\n");
        testsupport::WriteFile(addOns + "/Unlisted/Unlisted.toc", "## Version: 5\n");
        fs::copy(addOns, pristine / "AddOns", fs::copy_options::recursive);
        // The pack's add-ons as its archive holds them.
        const std::string archive = reference / "addons.zip";
        ASSERT_EQ(testsupport::Run("curl -sf --cacert '" + testsupport::Standin::CaFile() + "' -o '" + archive +
                                   "' '" + ClientHarness::Service().Url(kPart) + "'"),
                  0);
        ASSERT_EQ(testsupport::Run("unzip -q '" + archive + "' -d '" + (reference / "files") + "'"), 0);
    }

    // Started (signed in by code the first time, by the saved login after
    // that) and at the pack's row.
    std::string StartAtThePack(bool first) {
        const size_t homePages = Calls("/Box/Game/getSoftwaresList");
        if (!client.Start()) return {};
        const std::string main = first ? SignInByCode(client, "13800000000", 90s) : client.WaitForWindows(1).value_or("");
        if (main.empty() || !OpenPluginTab(client, main, homePages) || !SearchPlugins(client, main, U"整合包", kPack))
            return {};
        return main;
    }

    // The pack window from the row: the folders confirmed, the add-on part
    // chosen alone and not cleared first, "安装".
    bool InstallAddOnPart(const std::string& main) {
        const size_t manifests = Calls("/files/packs/pack101.json");
        client.Click(main, kFirstRowButton);
        // Asked only while what an earlier try brought is there; otherwise
        // the pack window opens and asks for its manifest.
        if (!ConfirmPluginFolders(client, game + "/WowClassic.exe", Occupied::IfAsked,
                                  [&] { return Calls("/files/packs/pack101.json") > manifests; }))
            return false;
        auto pack = client.WaitForWindows(2);
        if (!pack || !ClientHarness::Until([&] { return Calls("/files/packs/pack101.json") > manifests; }))
            return false;
        client.Settled(*pack);
        client.Click(*pack, kPackInstall);
        client.Settled(*pack);
        // The settings part comes unticked: the game has no account.
        for (const char* option : {"installwnd_namematerial_option", "installwnd_namefont_option",
                                   "installwnd_clearlocalplugin_option"})
            client.Click(*pack, ControlCentre("onekeyplugin.xml", option));
        const size_t gets = Gets(kPart);
        client.Click(*pack, ControlCentre("onekeyplugin.xml", "installwnd_install_btn"));
        return ClientHarness::Until([&] { return Gets(kPart) > gets; });
    }

    // Each add-on folder old or the pack's, the others as they were.
    void ExpectOldOrNew(int& olds, int& news) {
        EXPECT_TRUE(ClientHarness::Until([&] { return Leftovers(game).empty(); })) << Leftovers(game).size();
        for (const char* name : {"QueloraBar", "DamageMeter"}) {
            const testsupport::FolderTree now = TreeOf(addOns + "/" + name);
            const bool isOld = now == TreeOf(pristine / "AddOns" + "/" + name);
            const bool isNew = now == TreeOf(reference / "files" + "/" + name);
            EXPECT_TRUE(isOld || isNew) << name << " holds " << now.size() << " entries, of both";
            olds += isOld;
            news += isNew;
        }
        EXPECT_EQ(TreeOf(addOns + "/Unlisted"), TreeOf(pristine / "AddOns/Unlisted"));
    }
    bool AllNew() {
        return TreeOf(addOns + "/QueloraBar") == TreeOf(reference / "files/QueloraBar") &&
               TreeOf(addOns + "/DamageMeter") == TreeOf(reference / "files/DamageMeter");
    }
    void Restore() {
        fs::remove_all(addOns);
        fs::copy(pristine / "AddOns", addOns, fs::copy_options::recursive);
    }

    testsupport::TempDir pristine, reference;
    std::string game, addOns;
};

} // namespace

// Six kills, shared out among parts that run as tests of their own (the
// parameter), each kept short on a busy machine.
TEST_P(E2ePackKill, EveryKillLeavesEachAddOnOldOrThePacks) {
    KillMoments moments;

    // The first round runs to its end and measures the install from its
    // transfer on; the kills come at random moments of that span; the last
    // round runs to its end again.
    const int kills = 6 / kParts;
    std::chrono::milliseconds span{0};
    int olds = 0, news = 0;
    for (int round = 0; round <= kills + 1; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool whole = round == 0 || round == kills + 1;
        // A pack that counts as installed offers no download: the player
        // takes it back to install it once more.
        platform::IniFile(ConfigIniPath(client)).WriteString(L"plugin_101", L"installed", L"0");
        const std::string main = StartAtThePack(round == 0);
        ASSERT_FALSE(main.empty());
        if (round > 0) {
            ExpectOldOrNew(olds, news);
            if (round == 1) client.Screenshot("pack-after-kill");
            Restore();
        }
        ASSERT_TRUE(InstallAddOnPart(main)) << "the install began";
        const auto start = std::chrono::steady_clock::now();
        if (whole) {
            ASSERT_TRUE(ClientHarness::Until([&] { return AllNew(); }, 90s)) << "installed";
            span = KillMoments::Since(start);
            client.Screenshot("pack-installed");
            if (round > 0) break;
            client.Stop();
            Restore();
            continue;
        }
        moments.KillWithin(client, span);
    }
    RecordProperty("left_old_new", std::to_string(olds) + "/" + std::to_string(news));
    std::printf("the kills left an add-on old %d times and the pack's %d times\n", olds, news);
}

INSTANTIATE_TEST_SUITE_P(Parts, E2ePackKill, testing::Range(0, E2ePackKill::kParts));
