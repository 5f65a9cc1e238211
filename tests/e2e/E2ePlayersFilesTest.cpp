// What the player keeps in a game's folders, through the real client: two
// plugin uninstalls that end while the box of the other is open, each box
// acting on its own uninstall; a one-click pack installed with its defaults
// over the player's account settings, which go to the Trash and come back
// with "撤销". Each compares a listing of the folders before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/SignedInClient.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The pack window's "安装" below its details (onekeyplugin.xml: the 80-high
// button row at the foot of the 706 x 698 window, the button 160 x 40 in its
// middle).
constexpr Point kPackInstall{353, 658};
constexpr const char* kHeldList = "/files/deletion/addon.json";

// Every entry below folder with its bytes ("/" for a folder), by its path
// relative to folder; packages downloaded beside the add-ons left out.
using Listing = std::map<std::string, std::string>;
Listing ListingOf(const std::string& folder) {
    Listing listing;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".zip") continue;
        listing[fs::relative(it->path(), folder)] = it->is_directory() ? "/" : testsupport::ReadFile(it->path());
    }
    return listing;
}

// The listing without the entries at and below name.
Listing Without(Listing listing, const std::string& name) {
    std::erase_if(listing, [&](const auto& entry) {
        return entry.first == name || entry.first.rfind(name + "/", 0) == 0;
    });
    return listing;
}

class E2ePlayersFiles : public SignedInSuite<E2ePlayersFiles, GameFolder> {
public:
    static bool Prepare() {
        // 102's deletion list names its QueloraBar; 104 has none (the
        // service answers 404), so its install's record says what goes.
        Json::Value data;
        data["catalogue"]["deletion_lists"]["102"] = "addon.json";
        data["catalogue"]["deletion_lists"]["104"] = "none.json";
        ClientHarness::Service().SetData(data);
        s->game = MakeGameInPrefix(s->client);
        testsupport::WriteFile(s->game + "/Interface/AddOns/MyAddon/MyAddon.toc", "## Title: MyAddon\n");
        return s->StartAndSignIn() && OpenPluginTab(s->client, s->main);
    }

protected:
    std::string AddOns() { return s->game + "/Interface/AddOns"; }
    std::string Trash() { return client().DataHome() + "/Trash"; }
    std::string Installed(const std::string& id) { return PluginRecord(client(), id, L"installed"); }

    void Install(const std::u32string& search, const std::string& id) {
        ASSERT_TRUE(SearchPlugins(client(), main(), search, id));
        client().Click(main(), kFirstRowButton);
        ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::No));
        ASSERT_TRUE(ClientHarness::Until([&] { return Installed(id) == "1"; }, 90s)) << id << " installed";
    }
    // The installed plugin of the first row: its folder view, "卸载".
    void StartUninstall(const std::u32string& search, const std::string& id) {
        ASSERT_TRUE(SearchPlugins(client(), main(), search, id));
        client().Click(main(), kFirstRowButton);
        auto view = client().WaitForWindows(2);
        ASSERT_TRUE(view) << "the folder view";
        client().Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
        ASSERT_TRUE(client().WaitGone(*view));
        seen.insert(*view);
    }
    // The window on top once n show and it is one not seen before, drawn;
    // "" when none came.
    std::string NewTop(size_t n) {
        std::string top;
        ClientHarness::Until([&] {
            const auto windows = client().Windows();
            if (windows.size() != n || seen.count(windows.back())) return false;
            top = windows.back();
            return true;
        });
        if (!top.empty()) {
            seen.insert(top);
            client().Settled(top);
        }
        return top;
    }

    std::set<std::string> seen;
};

} // namespace

TEST_F(E2ePlayersFiles, TwoUninstallsWhoseBoxesAreOpenAtOnceEachUndoTheirOwn) {
    Install(U"框架", "102");  // QueloraBar
    Install(U"背包", "104");  // Large
    const Listing before = ListingOf(AddOns());
    ASSERT_TRUE(before.count("QueloraBar/QueloraBar.toc") && before.count("Large/part00.bin"));
    seen.insert(main());

    // 102's uninstall waits for its deletion list while 104's goes through
    // to its box.
    Json::Value held;
    held["seconds"] = 600;  // until released
    held["count"] = 2;      // the client's second try too
    ClientHarness::Service().InjectFault(kHeldList, "hold", held);
    ASSERT_NO_FATAL_FAILURE(StartUninstall(U"框架", "102"));
    ASSERT_TRUE(ClientHarness::Until([] { return !ClientHarness::Service().RequestsTo(kHeldList).empty(); }));
    ASSERT_NO_FATAL_FAILURE(StartUninstall(U"背包", "104"));
    const std::string questionLarge = NewTop(2);
    ASSERT_FALSE(questionLarge.empty()) << "the question before 104's uninstall";
    client().Screenshot("uninstall-question-large");
    client().Click(questionLarge, kBoxOk);
    ASSERT_TRUE(ClientHarness::Until([&] { return !fs::exists(AddOns() + "/Large"); }));
    const std::string boxLarge = NewTop(2);
    ASSERT_FALSE(boxLarge.empty()) << "104's box";

    // The list comes: 102's question and then its box over 104's box.
    ClientHarness::Service().Release(kHeldList);
    const std::string questionBar = NewTop(3);
    ASSERT_FALSE(questionBar.empty()) << "the question before 102's uninstall, over 104's box";
    client().Click(questionBar, kBoxOk);
    ASSERT_TRUE(ClientHarness::Until([&] { return !fs::exists(AddOns() + "/QueloraBar"); }));
    const std::string boxBar = NewTop(3);
    ASSERT_FALSE(boxBar.empty()) << "102's box over 104's";
    client().Screenshot("uninstall-two-boxes");
    EXPECT_TRUE(fs::exists(Trash() + "/files/QueloraBar/QueloraBar.toc"));
    EXPECT_TRUE(fs::exists(Trash() + "/files/Large/part00.bin"));

    // "确定" on 102's box keeps its uninstall; "撤销" on 104's, below it,
    // brings back 104's folder alone.
    client().Click(boxBar, kBoxOk);
    ASSERT_TRUE(client().WaitGone(boxBar));
    client().Settled(boxLarge);
    client().Screenshot("uninstall-box-below");
    client().Click(boxLarge, kBoxCancel);
    ASSERT_TRUE(client().WaitGone(boxLarge));
    ASSERT_TRUE(ClientHarness::Until([&] { return ListingOf(AddOns()) == Without(before, "QueloraBar"); }))
        << "104's folder back, 102's not";
    EXPECT_TRUE(fs::exists(Trash() + "/files/QueloraBar/QueloraBar.toc")) << "102's stays in the Trash";
    EXPECT_FALSE(fs::exists(Trash() + "/files/Large"));
    EXPECT_TRUE(ClientHarness::Until([&] { return Installed("104") == "1" && Installed("102") == "0"; }));
    EXPECT_EQ(client().Windows().size(), 1u);
    client().Settled(main());
    client().Screenshot("uninstall-one-undone");
}

TEST_F(E2ePlayersFiles, APackWithItsDefaultsOverThePlayersSettingsComesBackWithItsUndo) {
    // The player's account, with settings of the names the pack brings and one of their own.
    const std::string wtf = s->game + "/WTF";
    const std::string account = wtf + "/Account/PLAYER";
    testsupport::WriteFile(account + "/SavedVariables/QueloraBar.lua", "-- the player's bar settings\n");
    testsupport::WriteFile(account + "/SavedVariables/Mine.lua", "-- the player's own\n");
    testsupport::WriteFile(account + "/config-cache.wtf", "SET playerCache \"1\"\n");
    const Listing settings = ListingOf(wtf);
    const Listing addOns = ListingOf(AddOns());

    ASSERT_TRUE(SearchPlugins(client(), main(), U"整合包", "101"));
    const size_t manifests = Calls("/files/packs/pack101.json");
    client().Click(main(), kFirstRowButton);
    ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::No));
    auto pack = client().WaitForWindows(2);
    ASSERT_TRUE(pack) << "the pack window";
    ASSERT_TRUE(ClientHarness::Until([&] { return Calls("/files/packs/pack101.json") > manifests; }));
    client().Settled(*pack);
    client().Click(*pack, kPackInstall);
    client().Settled(*pack);
    client().Screenshot("pack-defaults");
    // As it comes: every part, the settings into the player's account, and
    // the add-ons cleared first.
    client().Click(*pack, ControlCentre("onekeyplugin.xml", "installwnd_install_btn"));
    ASSERT_TRUE(ClientHarness::Until([&] { return Installed("101") == "1"; }, 90s)) << "the pack installed";
    EXPECT_NE(testsupport::ReadFile(account + "/config-cache.wtf"), settings.at("Account/PLAYER/config-cache.wtf"));
    EXPECT_NE(testsupport::ReadFile(account + "/SavedVariables/QueloraBar.lua"),
              settings.at("Account/PLAYER/SavedVariables/QueloraBar.lua"));
    EXPECT_EQ(testsupport::ReadFile(account + "/SavedVariables/Mine.lua"), "-- the player's own\n");
    EXPECT_EQ(testsupport::ReadFile(Trash() + "/files/config-cache.wtf"), "SET playerCache \"1\"\n");
    EXPECT_EQ(testsupport::ReadFile(Trash() + "/files/QueloraBar.lua"), "-- the player's bar settings\n");
    EXPECT_TRUE(fs::exists(Trash() + "/files/MyAddon/MyAddon.toc")) << "cleared first into the Trash";

    // The box names the settings among what went; "撤销" brings all back.
    ASSERT_TRUE(AnswerBox(client(), *pack, kBoxCancel, "pack-settings-trashed"));
    ASSERT_TRUE(ClientHarness::Until([&] { return ListingOf(wtf) == settings; })) << "the settings back";
    // Every add-on entry of the player's is back as it was (the pack's own
    // may stay beside them).
    const auto missing = [&] {
        const Listing now = ListingOf(AddOns());
        std::string gone;
        for (const auto& [path, bytes] : addOns)
            if (auto found = now.find(path); found == now.end() || found->second != bytes) gone += path + " ";
        return gone;
    };
    ClientHarness::Until([&] { return missing().empty(); });
    EXPECT_EQ(missing(), "") << "the player's add-ons back";
    EXPECT_FALSE(fs::exists(Trash() + "/files/config-cache.wtf"));
    client().Settled(*pack);
    client().Screenshot("pack-settings-undone");
    EXPECT_EQ(client().Windows().size(), 2u) << "no box left over the pack window";
    client().Click(*pack, ControlCentre("onekeyplugin.xml", "onekeywnd_close_btn"));
    ASSERT_TRUE(client().WaitForWindows(1));
}
