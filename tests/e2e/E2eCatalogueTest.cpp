// The catalogue as a person meets it after signing in: the home page's tiles
// and label view, the search, game pages opened from a tile, a label and the
// user's own games with their lists, labels, links and slides, a detail pane
// and its screenshots, the wait while a list still loads, the applications
// page, adding games to the user's games, and a change of user. What the
// client asked the service shows what it did; the screenshots show how it
// looked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "e2e/ClientHarness.h"
#include "e2e/E2eSteps.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr Point kSearchBox{240, 43};
constexpr Point kSwitchView{1120, 108};
// The label view: the service advert (167 high) above the first label box,
// whose buttons (238 x 22, 22 apart) start at 24,71; the second is 星海远征.
constexpr Point kLabelViewGame{450, 395};
Point TileAdd(int i) { return {90 + i * (139 + 39) + 70, 140 + 100}; }
// The first row, opened with its pictures, is 201 high; its picture strip
// starts 89 below its top.
constexpr Point kFirstPicture{190 + 76 + 77, kListTop + 89 + 50};
constexpr Point kSecondRow{480, kListTop + 201 + 30};
Point Label(int i) { return {140, kListTop + 30 * i + 15}; }
// The narrow navigation bar opens the wide one while the pointer is over it
// (here below its buttons, and below the caption band, where a press would
// start a window move).
constexpr Point kNarrowBar{35, 600};
constexpr Point kAllApps{120, 166};
constexpr Point kAppsBlank{700, 740};
Point MyGame(int i) { return {120, 220 + 48 * i + 20}; }

class E2eCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
        // Both test users sign in with a password, so neither is asked to set one.
        Json::Value users;
        users["13800000000"] = Json::Value(Json::objectValue);
        users["13800000000"]["user_id"] = "20001";
        users["13800000000"]["username"] = "13800000000";
        users["13800000000"]["password"] = "abc12345";
        users["13900000000"] = users["13800000000"];
        users["13900000000"]["user_id"] = "20002";
        users["13900000000"]["username"] = "13900000000";
        Json::Value data;
        data["users"] = users;
        ClientHarness::Service().SetData(data);
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
    }

    std::string SignIn(const char* mobile) { return SignInByCode(client, mobile); }
    // Starts the client, signs in and waits until the home page has its
    // pictures.
    std::string StartHome() {
        EXPECT_TRUE(client.Start());
        std::string main = SignIn("13800000000");
        // Every category's five pictures, the user's games' too.
        EXPECT_TRUE(Until([&] { return PictureFetches() >= 50; }, 60s)) << "the tiles' pictures";
        EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getSoftwaresList") >= 1; }));
        Quiet(main);
        return main;
    }

    static Json::Value Calls(const char* path, const char* field, const char* value) {
        Json::Value matching(Json::arrayValue);
        for (const auto& r : ClientHarness::Service().RequestsTo(path))
            for (const auto& f : r["fields"])
                if (f[0].asString() == field && (!value || f[1].asString() == value)) matching.append(r);
        return matching;
    }
    static size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }
    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds t = 20s) {
        return ClientHarness::Until(done, t);
    }
    // The answers of a click are on screen once their pictures are.
    void Settle(const std::string& main) { client.Settled(main); }
    // A category answer shows the wait window until its tiles' pictures are
    // checked; the next click waits for it to go.
    void Quiet(const std::string& main) {
        Settle(main);
        EXPECT_TRUE(client.WaitForWindows(1, 30s)) << "the wait window closes";
    }

    ClientHarness client;
};

} // namespace

TEST_F(E2eCatalogue, HomePageSearchAndAGamePageWithItsListsDetailsAndPictures) {
    std::string main = StartHome();
    client.Screenshot("home-tiles");
    EXPECT_EQ(Calls("/Box/Game/getGamesCategory"), 1u);
    EXPECT_EQ(Calls("/Box/Game/ownerGamesCategory"), 1u);

    // The label view and back.
    client.Click(main, kSwitchView);
    Settle(main);
    client.Screenshot("home-labels");
    EXPECT_NE(client.SetupIni().find("homepage_style=0"), std::string::npos);
    // A game of the label view opens its page.
    client.Click(main, kLabelViewGame);
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesList", "category_id", "3").size() == 1; }));
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesLink") == 1; }));
    Settle(main);
    client.Screenshot("game-page-from-label");

    // Search by Enter (the result comes as tiles on the home page); clearing
    // the box brings every category back, in the stored label view.
    client.Click(main, kSearchBox);
    client.TypeUnicode(U"星海");
    client.Key("Return");
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/searchGamesCategory", "keywords", "星海").size() == 1; }));
    Quiet(main);
    client.Screenshot("home-search");
    client.Click(main, kSearchBox);
    client.Key("ctrl+a");
    client.Key("BackSpace");
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesCategory") == 2; }));
    Quiet(main);
    // The switch shows again once the full list is in; a click before that
    // finds no switch, and the person clicks again.
    EXPECT_TRUE(client.ClickUntil(
        main, kSwitchView, [&] { return client.SetupIni().find("homepage_style=1") != std::string::npos; }));
    Settle(main);

    // A tile opens its game page: its games (the first row open with its
    // screenshots), labels, links and slides; then the add-ons for it.
    client.Click(main, Tile(2));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesList", "category_id", "3").size() == 2; }));
    EXPECT_EQ(Calls("/Box/Game/addOwnerGamesCategory"), 0u) << "a tile opens its page only";
    for (const char* path : {"/Box/Game/getGamesLabels", "/Box/Game/getGamesLink", "/Box/Game/getGamesCategoryDetails",
                             "/Box/Game/getGamesPluginsList", "/Box/Game/getGamesPluginsLabels",
                             "/Box/Game/getGamesDetails"})
        EXPECT_TRUE(Until([&] { return Calls(path) >= 2; })) << path;
    Settle(main);
    Settle(main);
    client.Screenshot("game-page-games");

    // A screenshot of the open row in the picture viewer; Escape closes it.
    client.Click(main, kFirstPicture);
    auto viewer = client.WaitForWindows(2);
    ASSERT_TRUE(viewer) << "the picture viewer";
    Settle(main);
    client.Screenshot("image-view");
    client.Key("Escape");
    ASSERT_TRUE(client.WaitForWindows(1));

    // Another row opens its own pane.
    client.Click(main, kSecondRow);
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesDetails") >= 3; }));
    Settle(main);
    client.Screenshot("game-detail-pane");

    // The add-ons: a label filters them, the search keeps the matches.
    client.Click(main, kPluginTab);
    Settle(main);
    client.Screenshot("game-page-plugins");
    const size_t before = Calls("/Box/Game/getGamesPluginsList");
    client.Click(main, Label(1));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesPluginsList") == before + 1; }));
    Json::Value byLabel = ClientHarness::Service().RequestsTo("/Box/Game/getGamesPluginsList");
    bool labelled = false;
    for (const auto& f : byLabel[byLabel.size() - 1]["fields"])
        if (f[0].asString() == "label") labelled = !f[1].asString().empty();
    EXPECT_TRUE(labelled) << "the label is sent";
    Settle(main);
    client.Screenshot("game-page-plugins-by-label");
    client.Click(main, kPluginSearch);
    client.TypeUnicode(U"星图");
    client.Key("Return");
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesPluginsList") == before + 2; }));
    Settle(main);
    client.Screenshot("game-page-plugins-search");

    // While a list's icons still arrive, the next query waits in the wait
    // window: fresh pictures from a slow server.
    std::filesystem::remove_all(client.ProgramFolder() + "/cache");
    std::filesystem::create_directories(client.ProgramFolder() + "/cache");
    Json::Value slow;
    slow["catalogue"]["picture_rate"] = 2000;
    ClientHarness::Service().SetData(slow);
    const size_t fetched = PictureFetches();
    client.Click(main, Label(0));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesPluginsList") == before + 3; }));
    // The answer is in once its icons are asked for; they take seconds at that rate.
    ASSERT_TRUE(Until([&] { return PictureFetches() > fetched; }));
    client.Click(main, Label(1));
    auto wait = client.WaitForWindows(2, 10s);
    EXPECT_TRUE(wait) << "the wait window";
    client.Screenshot("wait-window");
    EXPECT_TRUE(client.WaitForWindows(1, 60s)) << "the wait ends with the icons";
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesPluginsList") == before + 4; }));
    EXPECT_TRUE(client.Running(0));
}

// The navigation opens once per test: the wide bar shows while the pointer
// stays over it, so its entries are clicked in one go.
TEST_F(E2eCatalogue, AddingGamesInBothWaysAndAnotherUsersGames) {
    std::string main = StartHome();

    // The tile's "+" adds its game and opens its page.
    client.Click(main, TileAdd(1));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/addOwnerGamesCategory", "category_id", "2").size() == 1; }));
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesList", "category_id", "2").size() == 1; }));
    Settle(main);

    // "添加游戏", then a tile: the second way. The new game comes first, the
    // add button last (four games now).
    client.Hover(main, kNarrowBar);
    Settle(main);
    client.Screenshot("my-games");
    client.Click(main, MyGame(4));
    client.Click(main, Tile(3));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/addOwnerGamesCategory", "category_id", "4").size() == 1; }));
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesList", "category_id", "4").size() == 1; }));
    EXPECT_EQ(Calls("/Box/Game/addOwnerGamesCategory"), 2u);
    Settle(main);
    client.Screenshot("my-games-added");

    // Another user sees only that user's games (one, in the narrow bar).
    client.Click(main, kUserButton);
    client.Click(main, kMenuLogout);
    auto confirm = client.WaitForWindows(2);
    ASSERT_TRUE(confirm);
    client.Click(*confirm, ControlCentre("logout.xml", "ok_logout"));
    ASSERT_TRUE(client.WaitGone(*confirm));
    main = SignIn("13900000000");
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/ownerGamesCategory") == 2; }));
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesCategory") == 2; }));
    Quiet(main);
    Settle(main);
    client.Screenshot("other-user-games");
    EXPECT_TRUE(client.Running(0));
}

TEST_F(E2eCatalogue, OneOfTheUsersGamesAndTheApplicationsPage) {
    std::string main = StartHome();
    client.Hover(main, kNarrowBar);
    client.Click(main, MyGame(0));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesList", "category_id", "1").size() == 1; }));
    EXPECT_TRUE(Until([&] { return Calls("/Box/Game/getGamesCategoryDetails") == 1; }));
    client.Click(main, kAllApps);
    client.Click(main, kAppsBlank);  // the pointer leaves the navigation
    Settle(main);
    client.Screenshot("apps-page");
    EXPECT_EQ(Calls("/Box/Game/getSoftwaresList"), 1u);
    EXPECT_TRUE(client.Running(0));
}
