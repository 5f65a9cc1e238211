// The local add-on page as a World of Warcraft player meets it: the game's
// executable chosen in the file chooser, the add-ons of its AddOns folder
// listed with their installed versions, "检查全部", "全部更新" working through
// the outdated ones one after the other while the page is filtered, a
// failed update, a reinstall and deletions from the row menu and the check
// boxes, and the executable back on the page after a restart. What the
// client fetched and what changed on disk show what it did; the screenshots
// show the rows in each state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/E2eSteps.h"
#include "support/TempDir.h"
#include "support/WowFolders.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Places of the local add-on page beside those of E2eSteps.h: the filter
// box in the tab row, and the column heads.
constexpr Point kFilterBox{792, 180};
constexpr Point kFilterButton{699, 180};
constexpr Point kAway{300, 257};
Point RowBlank(int i) { return LocalRowBlank(i); }
Point RowCheck(int i) { return LocalRowCheck(i); }
Point RowMenu(int i) { return LocalRowMenu(i); }
Point MenuReinstall(int i) { return LocalMenuReinstall(i); }
Point MenuDelete(int i) { return LocalMenuDelete(i); }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The version lines of every .toc file (any letter case) in an add-on folder.
std::string TocVersions(const fs::path& folder) {
    std::string out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec)) {
        std::string ext = f.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".toc") continue;
        std::istringstream lines(Read(f.path()));
        for (std::string line; std::getline(lines, line);)
            if (line.find("ersion:") != std::string::npos || line.find("ERSION:") != std::string::npos)
                out += line + "\n";
    }
    return out;
}

// QueloraBar's update: 4,000 files more than its old version.
constexpr char kFirstPackage[] = "201-2.0.1-4000";

class E2eLocalPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
        Json::Value user;
        user["user_id"] = "20001";
        user["username"] = "13800000000";
        user["password"] = "abc12345";
        Json::Value data;
        data["users"]["13800000000"] = user;
        // QueloraBar's update is large enough to crawl for minutes (below).
        data["localplugins"]["files"]["201"] = 4000;
        ClientHarness::Service().SetData(data);
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
        wow.emplace(prefixRoot / "prefix");
        exe = wow->Retail();
        addOns = wow->RetailAddOns();
        // A file the player put into an add-on's folder.
        testsupport::WriteFile(addOns + "/QueloraBar/my-layout.lua", "-- the player's layout\n");
    }

    static size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }
    static size_t Gets(const std::string& path) {
        size_t n = 0;
        for (const auto& r : ClientHarness::Service().RequestsTo(path)) n += r["method"].asString() == "GET";
        return n;
    }
    static size_t PictureFetches() {
        size_t n = 0;
        for (const auto& r : ClientHarness::Service().Requests())
            n += r["path"].asString().rfind("/files/pictures/", 0) == 0;
        return n;
    }
    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds t = 30s) {
        return ClientHarness::Until(done, t);
    }
    void Settle(const std::string& main) { client.Settled(main); }

    // The home page with its pictures, then the page of the retail game
    // (the second tile) on its local add-on tab.
    std::string OpenLocalPage(bool signIn) {
        const size_t lists = Calls("/Box/Game/getGamesList");
        const size_t categories = Calls("/Box/Game/getGamesCategory");
        EXPECT_TRUE(client.Start());
        std::string main = signIn ? SignInByCode(client, "13800000000") : client.WaitForWindows(1).value_or("");
        // Every tile's pictures (fetched once, then from the cache).
        EXPECT_TRUE(Until([&] { return PictureFetches() >= 50; }, 60s)) << "the tiles' pictures";
        EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getSoftwaresList") >= (signIn ? 1u : 2u); }));
        if (!WaitForHomePage(client, main, categories)) return main;
        EXPECT_TRUE(client.ClickUntil(main, Tile(1), [&] { return Calls("/Box/Game/getGamesList") > lists; }));
        EXPECT_TRUE(
            client.ClickUntil(main, kLocalTab, [&] { return client.Shows(main, kLocalTabMark, kTabMarkColour); }))
            << "the local add-on tab";
        return main;
    }

    ClientHarness client;
    testsupport::TempDir prefixRoot;
    std::optional<testsupport::WowFolders> wow;
    std::string exe;
    std::string addOns;
};

} // namespace

TEST_F(E2eLocalPlugins, ChooseCheckUpdateReinstallDeleteFilterAndRestart) {
    std::string main = OpenLocalPage(true);

    // The executable chosen in the file chooser, by its path.
    const size_t details = Calls("/Box/Game/getGamesPluginsDetails");  // the plugin tab's first row's
    client.Click(main, kChooseGame);
    ASSERT_TRUE(client.WaitForWindowNamed("^请选择魔兽世界的可执行程序$")) << "the file chooser";
    ASSERT_TRUE(ChooseExecutable(client, "^请选择魔兽世界的可执行程序$", exe, "local-chooser"));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesLocalPlugins") == 1; }));
    const Json::Value ask = ClientHarness::Service().RequestsTo("/Box/Game/getGamesLocalPlugins")[0];
    std::map<std::string, std::string> fields;
    for (const auto& f : ask["fields"]) fields[f[0].asString()] = f[1].asString();
    EXPECT_EQ(fields["category_id"], "2");
    EXPECT_EQ(fields["game_version"], "10.2.0.52607");
    EXPECT_TRUE(Until([&] { return Read(client.ConfigIniPath()).find("gamepath=" + exe) != std::string::npos; }))
        << Read(client.ConfigIniPath());
    // The first row, QueloraBar, opens with its details (the plugin tab's
    // own first row may ask for its details meanwhile); a click closes it.
    EXPECT_TRUE(Until([&] {
        const Json::Value asked = ClientHarness::Service().RequestsTo("/Box/Game/getGamesPluginsDetails");
        for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(details); i < asked.size(); ++i)
            if (FieldsOf(asked[i])["plugins_id"] == "201") return true;
        return false;
    }));
    Settle(main);
    client.Screenshot("local-listed-first-open");
    // Closed, the second row's button is where it is drawn like the first's.
    const auto firstClosed = [&] {
        const auto first = client.PixelAt(main, LocalRowUpdate(0));
        return first && client.Shows(main, LocalRowUpdate(1), *first);
    };
    // (again if the details opened it after the click)
    EXPECT_TRUE(client.ClickUntil(main, RowBlank(0), firstClosed)) << "the first row closed";
    Settle(main);
    // Rows by id: 201 QueloraBar 1.9.9, 202 DamageMeter 1.9, 203 GridFrames
    // 1.2, 204 MapCoords 3.0, 205 BagSorter (no version), 207 RaidTools 4.2.
    client.Screenshot("local-listed");

    // "检查全部" marks the four behind the catalogue.
    client.Click(main, kCheckAll);
    Settle(main);
    client.Screenshot("local-checked");

    // QueloraBar as the player has it, with their own file in it.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(addOns + "/QueloraBar"))
            names.push_back(fs::relative(e.path(), addOns).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();

    // "全部更新": the first package crawls until the page has been used (at
    // a rate the client does not count as a stall, however long the page
    // takes), BagSorter's arrives damaged.
    const std::string first = std::string("/files/localplugins/") + kFirstPackage + ".zip";
    Json::Value slow;
    slow["rate"] = 4096;
    slow["until_released"] = true;
    slow["count"] = 2;  // the size query and the transfer
    Json::Value damaged;
    damaged["count"] = 2;
    ClientHarness::Service().InjectFault(first, "slow", slow);
    ClientHarness::Service().InjectFault("/files/localplugins/205-1.0.zip", "wrong_digest", damaged);
    client.Click(main, kUpdateAll);
    ASSERT_TRUE(Until([&] { return Gets(first) == 1; }));
    // Some of it on its way: the row shows its progress.
    ASSERT_TRUE(Until([&] {
        const Json::Value transfers = ClientHarness::Service().RequestsTo(first);
        return transfers[transfers.size() - 1]["bytes_sent"].asInt64() >= 80;
    }));
    Settle(main);
    client.Screenshot("local-updating");
    EXPECT_EQ(Gets("/files/localplugins/202-1.10.zip"), 0u) << "one after another";

    // The page answers meanwhile: the filter keeps the names holding "METER".
    client.Click(main, kFilterBox);
    client.Type("METER");
    client.Click(main, kFilterButton);
    Settle(main);
    client.Screenshot("local-filtered-while-updating");
    client.Click(main, kFilterBox);
    client.Key("ctrl+a");
    client.Key("BackSpace");
    client.Click(main, kFilterButton);
    client.Click(main, kAway);  // no tooltip stays up to count as a window
    client.Screenshot("local-unfiltered-while-updating");
    EXPECT_EQ(Gets("/files/localplugins/202-1.10.zip"), 0u) << "all this while the first update ran";
    ClientHarness::Service().Release(first);

    // Each update that took an add-on's folder offers to undo it, one after
    // another: QueloraBar's, which held the player's file, is undone and
    // comes back whole; the others are kept.
    // (the old folder leaves before the new one takes its place: the update
    // is whole once its undo is offered)
    ASSERT_TRUE(Until([&] { return !fs::exists(addOns + "/QueloraBar/my-layout.lua"); }, 180s)) << "updated";
    ASSERT_TRUE(client.WaitForWindows(2)) << "the undo offer";
    const std::vector<std::string> updated = listing();
    ASSERT_TRUE(AnswerBox(client, main, kBoxCancel, "local-update-undo"));
    ASSERT_TRUE(Until([&] { return fs::exists(addOns + "/QueloraBar/my-layout.lua"); })) << "back with the undo";
    EXPECT_EQ(Read(addOns + "/QueloraBar/my-layout.lua"), "-- the player's layout\n");
    EXPECT_NE(updated, before);
    EXPECT_EQ(listing(), before);
    for (const char* shot : {"local-update-trashed", "local-update-trashed-2"})
        ASSERT_TRUE(AnswerBox(client, main, kBoxOk, shot));

    // The damaged package ends in a box titled with its add-on.
    auto box = client.WaitForWindows(2, 90s);
    ASSERT_TRUE(box) << "the digest failure's box";
    client.Screenshot("local-verify-failed-box");
    client.Click(*box, kBoxOnlyButton);
    ASSERT_TRUE(client.WaitForWindows(1));
    Settle(main);
    client.Screenshot("local-updated");
    for (const char* package : {kFirstPackage, "202-1.10", "203-1.2.1", "205-1.0"})
        EXPECT_GE(Gets(std::string("/files/localplugins/") + package + ".zip"), 1u) << package;
    EXPECT_EQ(Gets("/files/localplugins/204-3.0.zip"), 0u) << "up to date";
    EXPECT_EQ(Gets("/files/localplugins/207-4.2.zip"), 0u) << "up to date";
    EXPECT_NE(TocVersions(addOns + "/QueloraBar").find("1.9.9"), std::string::npos) << "its update undone";
    EXPECT_NE(TocVersions(addOns + "/damagemeter").find("1.10"), std::string::npos) << "into the folder as it is named";
    EXPECT_FALSE(fs::exists(addOns + "/DamageMeter"));
    EXPECT_NE(TocVersions(addOns + "/GRIDFRAMES").find("1.2.1"), std::string::npos);
    EXPECT_TRUE(fs::exists(addOns + "/bagsorter/bagsorter.toc")) << "a failed update keeps the add-on";
    for (const char* package : {kFirstPackage, "202-1.10", "203-1.2.1", "205-1.0"})
        EXPECT_FALSE(fs::exists(addOns + "/" + package + ".zip")) << "no package left behind";

    // "重装插件" installs MapCoords again although it is current; its row
    // moves to the top.
    client.Click(main, RowMenu(3));
    Settle(main);
    client.Screenshot("local-row-menu");
    client.Click(main, MenuReinstall(3));
    ASSERT_TRUE(Until([&] { return Gets("/files/localplugins/204-3.0.zip") == 1; }));
    ASSERT_TRUE(Until([&] { return !fs::exists(addOns + "/204-3.0.zip"); }));
    ASSERT_TRUE(AnswerBox(client, main, kBoxOk, "local-reinstall-trashed"));
    Settle(main);

    // "删除插件" on RaidTools (now the last row) and the checked BagSorter
    // (the fifth) go to the Trash, on the game's own path; the second delete
    // is undone, and BagSorter comes back whole.
    const std::string trash = client.DataHome() + "/Trash";
    client.Click(main, RowMenu(5));
    Settle(main);
    client.Click(main, MenuDelete(5));
    EXPECT_TRUE(Until([&] { return !fs::exists(addOns + "/RaidTools"); }));
    ASSERT_TRUE(AnswerBox(client, main, kBoxOk, "local-deleted-to-trash"));
    EXPECT_TRUE(fs::exists(trash + "/files/RaidTools"));
    EXPECT_TRUE(fs::exists(trash + "/info/RaidTools.trashinfo"));
    client.Click(main, RowCheck(4));
    client.Click(main, kDeleteChecked);
    EXPECT_TRUE(Until([&] { return !fs::exists(addOns + "/bagsorter"); }));
    ASSERT_TRUE(AnswerBox(client, main, kBoxCancel, "local-delete-undo"));
    EXPECT_TRUE(Until([&] { return fs::exists(addOns + "/bagsorter"); })) << "back with the undo";
    EXPECT_FALSE(fs::exists(addOns + "/RaidTools"));
    for (const char* kept : {"QueloraBar", "damagemeter", "GRIDFRAMES", "MapCoords", "QuestHelper", "Unlisted"})
        EXPECT_TRUE(fs::exists(addOns + "/" + kept)) << kept;
    Settle(main);
    client.Screenshot("local-after-deletes");

    // After a restart the page lists the same game again by itself.
    client.Stop();
    const size_t asked = Calls("/Box/Game/getGamesLocalPlugins");
    main = OpenLocalPage(false);
    Settle(main);
    client.ClickUntil(main, RowBlank(0), firstClosed);
    Settle(main);
    client.Screenshot("local-after-restart");
    EXPECT_GT(Calls("/Box/Game/getGamesLocalPlugins"), asked) << "listed from the remembered executable";
}
