// The client killed (SIGKILL) at random moments of a local add-on's update,
// as a crash or a power cut would: QueloraBar of 1500 files more, updated
// from "7.0.0" to "7.0.1" with "全部更新" on the local add-on page. After
// every kill the client starts again, and once its page is back the add-on's
// folder is wholly the old one or wholly the new one, never a mix that the
// game would take for either.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2ekill/KillTest.h"
#include "support/FolderTree.h"
#include "support/TempDir.h"
#include "support/WowFolders.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Leftovers;
using testsupport::TreeOf;

namespace {

constexpr int kFiles = 1500;
const char* const kPackage = "/files/localplugins/201-7.0.1-1500.zip";

using Tree = testsupport::FolderTree;

// The add-on as the stand-in's package of that version holds it.
Tree AddOnAt(const std::string& version) {
    Tree tree;
    tree["QueloraBar.toc"] =
        "## Interface: 100200\r\n## Title: QueloraBar\r\n## Version: " + version + "\r\n\r\nQueloraBar.lua\r\n";
    tree["QueloraBar.lua"] = "-- QueloraBar " + version + "\n";
    tree["Locales"] = "/";
    tree["Locales/zhCN.lua"] = "-- QueloraBar 中文 " + version + "\n";
    tree["Data"] = "/";
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d", i);
        tree[std::string("Data/") + name + ".lua"] = "-- QueloraBar " + version + " " + name + "\n";
    }
    return tree;
}

void Write(const std::string& folder, const Tree& tree) {
    fs::remove_all(folder);
    for (const auto& [path, content] : tree)
        if (content == "/") fs::create_directories(folder + "/" + path);
        else testsupport::WriteFile(folder + "/" + path, content);
}

class E2eLocalAddOnKill : public KillTest {
protected:
    void SetUp() override {
        KillTest::SetUp();
        if (IsSkipped()) return;
        Json::Value data;
        data["localplugins"]["versions"]["201"] = "7.0.1";
        data["localplugins"]["files"]["201"] = kFiles;
        // Only QueloraBar is in the catalogue: "全部更新" updates it alone.
        for (const char* other : {"202", "203", "204", "205", "206", "207"})
            data["localplugins"]["omit"].append(other);
        ClientHarness::Service().SetData(data);
        wow.emplace(prefixRoot / "prefix");
        exe = wow->Retail();
        folder = wow->RetailAddOns() + "/QueloraBar";
        // The page shows the game chosen on an earlier day.
        testsupport::WriteFile(client.ConfigIniPath(), "[localplugin_2]\ngamepath=" + exe + "\n");
    }

    // Started (signed in by code the first time, by the saved login after
    // that) and on the retail game's local add-on page, listed.
    std::string OpenLocalPage(bool first) {
        const size_t lists = Calls("/Box/Game/getGamesList");
        const size_t locals = Calls("/Box/Game/getGamesLocalPlugins");
        if (!client.Start()) return {};
        const std::string main = first ? SignInByCode(client, "13800000000", 90s) : client.WaitForWindows(1).value_or("");
        if (main.empty()) return {};
        EXPECT_TRUE(ClientHarness::Until([&] { return Calls("/Box/Game/getSoftwaresList") >= 1; }));
        EXPECT_TRUE(client.WaitForWindows(1, 60s)) << "the wait window closes";
        client.ClickUntil(main, Tile(1), [&] { return Calls("/Box/Game/getGamesList") > lists; });
        client.Settled(main);
        client.ClickUntil(main, kLocalTab, [&] { return Calls("/Box/Game/getGamesLocalPlugins") > locals; });
        client.Settled(main);
        return main;
    }

    testsupport::TempDir prefixRoot;
    std::optional<testsupport::WowFolders> wow;
    std::string exe, folder;
};

} // namespace

// Eight kills, shared out among parts that run as tests of their own (the
// parameter), each kept short on a busy machine.
TEST_P(E2eLocalAddOnKill, EveryKillLeavesTheOldAddOnOrTheNewOne) {
    const Tree oldTree = AddOnAt("7.0.0"), newTree = AddOnAt("7.0.1");
    Write(folder, oldTree);
    KillMoments moments;

    // The first round runs to its end and measures how long an update takes
    // from the transfer's start; the kills come at random moments of that
    // span; the last round runs to its end again.
    const int kills = 8 / kParts;
    std::chrono::milliseconds span{0};
    int olds = 0, news = 0;
    const auto updated = [&] { return testsupport::ReadFile(folder + "/QueloraBar.toc").find("7.0.1") != std::string::npos; };
    for (int round = 0; round <= kills + 1; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool whole = round == 0 || round == kills + 1;
        std::string main = OpenLocalPage(round == 0);
        ASSERT_FALSE(main.empty());
        // The start mends what the last kill left (on a thread of its own,
        // so the page may come first): old or new, whole.
        EXPECT_TRUE(ClientHarness::Until([&] { return Leftovers(wow->RetailGame()).empty(); }))
            << "left: " << Leftovers(wow->RetailGame()).size();
        const Tree now = TreeOf(folder);
        ASSERT_TRUE(now == oldTree || now == newTree) << "QueloraBar holds " << now.size() << " entries of both";
        if (round > 1) {
            olds += now == oldTree;
            news += now == newTree;
        }
        if (round == 2) client.Screenshot("local-addon-after-kill");
        // The next round updates from the old version again.
        if (now == newTree) {
            client.Stop();
            Write(folder, oldTree);
            main = OpenLocalPage(false);
            ASSERT_FALSE(main.empty());
        }

        // A package that a kill left whole is checked and unpacked without a
        // transfer.
        const size_t gets = Gets(kPackage);
        const bool packageThere = fs::exists(wow->RetailAddOns() + "/201-7.0.1-1500.zip");
        client.Click(main, kCheckAll);
        client.Settled(main);
        client.Click(main, kUpdateAll);
        const bool began = ClientHarness::Until([&] { return packageThere || Gets(kPackage) > gets; });
        if (!began) client.Screenshot("local-addon-update-not-begun");
        ASSERT_TRUE(began) << "the update began";
        const auto start = std::chrono::steady_clock::now();
        if (whole) {
            ASSERT_TRUE(ClientHarness::Until(updated, 90s)) << "updated";
            if (round == 0) {
                span = KillMoments::Since(start);
                RecordProperty("update_ms", std::to_string(span.count()));
            }
            EXPECT_TRUE(ClientHarness::Until([&] { return TreeOf(folder) == newTree; })) << "the new add-on, whole";
            if (round > 0) break;
            client.Stop();
            Write(folder, oldTree);
            continue;
        }
        // A moment of the transfer, the check, the unpacking or the swap.
        moments.KillWithin(client, span);
    }
    RecordProperty("left_old_new", std::to_string(olds) + "/" + std::to_string(news));
    std::printf("the kills left the old add-on %d times and the new one %d times\n", olds, news);
}

INSTANTIATE_TEST_SUITE_P(Parts, E2eLocalAddOnKill, testing::Range(0, E2eLocalAddOnKill::kParts));
