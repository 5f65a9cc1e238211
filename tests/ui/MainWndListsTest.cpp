// The game, add-on and accelerator lists of the main window: the rows built
// from an answer, the size text, the search filter, the trackers that drop
// answers while a list still loads, the icon refresh, and the answers that
// must not reach the page on show.
#include <map>

#include "ui/CatalogueTestSupport.h"
#include "ui/ListRows.h"

using namespace cataloguetest;

namespace {

Json::Value Game(const char* id, const char* name, const char* installType = "0") {
    Json::Value g;
    g["game_id"] = id;
    g["name"] = name;
    g["detail"] = "一段介绍";
    g["size"] = "104857600";
    g["install_type"] = installType;
    g["labels"] = "RPG,Online";
    g["file_url_type"] = "0";
    return g;
}

Json::Value Plugin(const char* id, const char* name, const char* installType = "1") {
    Json::Value p;
    p["plugins_id"] = id;
    p["name"] = name;
    p["detail"] = "插件介绍";
    p["size"] = "2048";
    p["install_type"] = installType;
    p["labels"] = "团队";
    p["file_url_type"] = "0";
    return p;
}

class MainWndLists : public CatalogueTest {
protected:
    void LoadGames(const Json::Value& games, intptr_t asker = 0, const std::wstring& search = L"") {
        GameListQuery q{asker, Category(L"11"), L"", search, L""};
        wnd->OnGameListLoaded(Heap(q), GameAnswer(games));
    }
    // Until a list request of category 3 with this label and order went out.
    static bool Sent(const char* path, const char* label, const char* sort) {
        return uitest::PumpUntil([&] {
            for (const auto& r : standin().RequestsTo(path)) {
                std::map<std::string, std::string> f;
                for (const auto& field : r["fields"]) f[field[0].asString()] = field[1].asString();
                if (f["category_id"] == "3" && f["label"] == label && f["sort_type"] == sort) return true;
            }
            return false;
        });
    }
    void LoadPlugins(const Json::Value& plugins, intptr_t asker = 0) {
        wnd->OnPluginListLoaded(Heap(PluginListQuery{asker, L"11", L"", L"", L""}), PluginAnswer(plugins, L"11"));
    }
};

} // namespace

// A size under a kilobyte is told in bytes, never "0KB"; a size the service
// gives as 0, or none at all, is unknown.
TEST(ListRows, SizeTextFollowsTheTruncatedUnits) {
    struct Case {
        const wchar_t* size;
        const wchar_t* text;
    } cases[] = {
        {L"2684354560", L"2.50GB"}, {L"2147483648", L"2048MB"}, {L"11534336", L"11MB"},
        {L"10485760", L"10240KB"},  {L"1024", L"1KB"},          {L"1023", L"1023B"},
        {L"1", L"1B"},              {L"0", L"未知"},             {L"", L"未知"},
        {L"  3145728abc", L"3072KB"}, {L"-5368709120", L"未知"},  // a negative size is no size
    };
    for (const Case& c : cases) EXPECT_EQ(rows::SizeText(c.size), c.text) << c.size;
    // A transfer's progress: nothing done yet is 0 bytes; an unknown total stays unknown.
    EXPECT_EQ(rows::SizeTextOfBytes(0), L"0B");
    EXPECT_EQ(rows::KnownSizeText(0), L"未知");
}

TEST(ListRows, SearchMatchesLatinLettersWithoutCaseInLabelsOrName) {
    EXPECT_TRUE(rows::MatchesSearch(L"RPG", L"mmorpg,pve", L"魔兽"));
    EXPECT_TRUE(rows::MatchesSearch(L"魔兽", L"", L"魔兽世界"));
    EXPECT_TRUE(rows::MatchesSearch(L"", L"", L""));
    EXPECT_FALSE(rows::MatchesSearch(L"ＲＰＧ", L"rpg", L""));  // only A to Z are folded
    EXPECT_FALSE(rows::MatchesSearch(L"fps", L"rpg", L"魔兽"));
}

TEST_F(MainWndLists, GameRowsHaveTheirChildrenInTheFixedOrder) {
    OpenPage(L"11");
    Json::Value games(Json::arrayValue);
    games.append(Game("101", "单机版", "1"));
    games.append(Game("102", "网络版"));
    games.append("not a game");  // left out
    games[1]["charge_type"] = "1";
    games[1]["residue_time"] = "0";
    LoadGames(games);

    ASSERT_EQ(List(L"game_list")->GetCount(), 2);
    CContainerUI* view = Row(L"game_list", 0);
    CContainerUI* start = Row(L"game_list", 1);
    EXPECT_EQ(view->GetName(), L"game_item");
    EXPECT_EQ(view->GetUserData(), L"101");
    EXPECT_EQ(ChildNames(view), (std::vector<std::wstring>{L"", L"", L"game_detail_label", L"", L"", L"",
                                                             L"game_download_btn", L"", L"game_canceldownload_btn",
                                                             L"game_unintall_btn", L"game_version_label",
                                                             L"game_picture_hor"}));
    EXPECT_EQ(ChildNames(start)[9], L"game_startexe_btn");
    EXPECT_EQ(ChildNames(start)[10], L"game_startexedrop_btn");
    EXPECT_EQ(start->GetCount(), 13);
    EXPECT_EQ(view->GetItemAt(4)->GetText(), L"100MB");
    EXPECT_EQ(view->GetItemAt(6)->GetText(), L"下载");
    EXPECT_EQ(start->GetItemAt(6)->GetText(), L"付费下载");
    // Nothing is installed here: the download buttons show, the others not.
    EXPECT_TRUE(view->GetItemAt(6)->IsOwnVisible());
    EXPECT_FALSE(view->GetItemAt(9)->IsOwnVisible());
    EXPECT_FALSE(view->GetItemAt(5)->IsOwnVisible());
    EXPECT_EQ(FloatPos(view->GetItemAt(6)), (UiRect{644, 19, 726, 45}));
    EXPECT_EQ(wnd->m_pm.FindControl(L"game_name_lab")->GetText(), L"游戏一区");
    // The first row opens its pane at once.
    EXPECT_EQ(view->GetFixedHeight(), 64 + 25);
    EXPECT_TRUE(wnd->IsGameQueryBusy());
}

TEST_F(MainWndLists, ASearchKeepsEachMatchingGameOnceAndAnEmptyResultTellsOnlyTheUserWhoAsked) {
    OpenPage(L"11");
    Json::Value games(Json::arrayValue);
    games.append(Game("1", "Alpha"));
    games.append(Game("1", "alpha copy"));
    games.append(Game("2", "Beta"));
    int asker = 0;
    LoadGames(games, reinterpret_cast<intptr_t>(&asker), L"ALPHA");
    ASSERT_EQ(List(L"game_list")->GetCount(), 1);
    EXPECT_EQ(Row(L"game_list", 0)->GetUserData(), L"1");

    // Without a search the same answer gives a row per element.
    wnd->gamePages.back().loaded = true;
    LoadGames(games);
    EXPECT_EQ(List(L"game_list")->GetCount(), 3);

    wnd->gamePages.back().loaded = true;
    LoadGames(games, 0, L"gamma");  // the page itself asked: no box
    EXPECT_EQ(List(L"game_list")->GetCount(), 0);
    EXPECT_TRUE(wnd->gamePages.empty());
    LoadGames(games, reinterpret_cast<intptr_t>(&asker), L"gamma");
    EXPECT_EQ(Titles({L"游戏获取失败"}).size(), 1u);
}

TEST_F(MainWndLists, AnAnswerWhileTheIconsLoadOrForAnotherPageChangesNothing) {
    OpenPage(L"11");
    Json::Value first(Json::arrayValue);
    first.append(Game("1", "Alpha"));
    first.append(Game("2", "Beta"));
    LoadGames(first);
    Json::Value other(Json::arrayValue);
    other.append(Game("9", "Other"));
    LoadGames(other);  // the icons of the first are still on their way
    ASSERT_EQ(List(L"game_list")->GetCount(), 2);

    // The icon worker's posts: each row gets its icon, the last one ends the wait.
    auto list = wnd->gamePages.back().items;
    wnd->OnGameIconsCached(Pictures<GameInfo>(list, L"/cache/a.png"), 0);
    EXPECT_TRUE(wnd->IsGameQueryBusy());
    EXPECT_EQ(Row(L"game_list", 0)->GetItemAt(0)->GetBkImage(), L"/cache/a.png");
    wnd->OnGameIconsCached(Pictures<GameInfo>(list, L"/cache/b.png"), 1);
    EXPECT_FALSE(wnd->IsGameQueryBusy());

    // The answer of a page the user has left never fills this one.
    GameListQuery stale{0, Category(L"12"), L"", L"", L""};
    wnd->OnGameListLoaded(Heap(stale), GameAnswer(other));
    EXPECT_EQ(Row(L"game_list", 0)->GetUserData(), L"1");
    // A list the window let go: its late posts touch nothing.
    LoadGames(other);
    ASSERT_EQ(List(L"game_list")->GetCount(), 1);
    wnd->OnGameIconsCached(Pictures<GameInfo>(list, L"/cache/late.png"), 1);
    EXPECT_EQ(Row(L"game_list", 0)->GetItemAt(0)->GetBkImage(), L"");
}

TEST_F(MainWndLists, UnreadableListsShowTheirBoxAndOnlyTheAddOnListEndsTheProgram) {
    OpenPage(L"11");
    wnd->OnGameListLoaded(Heap(GameListQuery{0, Category(L"11"), L"", L"", L""}),
                          Heap(ReadListAnswer<GameInfo>("{oops")));
    EXPECT_EQ(Titles({L"数据错误"}).size(), 1u);
    EXPECT_FALSE(wnd->IsClosed());
    wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"11", L"", L"", L""}), Heap(ReadListAnswer<PluginInfo>("[[[")));
    EXPECT_EQ(Titles({L"数据错误"}).size(), 2u);
    EXPECT_TRUE(wnd->IsClosed());
}

TEST_F(MainWndLists, PluginRowsPlaceTheStartButtonAndTheDetailLabels) {
    OpenPage(L"11");
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("31", "界面", "2"));
    plugins.append(Plugin("32", "团队助手"));
    plugins[1]["file_url_type"] = "2";
    LoadPlugins(plugins);
    ASSERT_EQ(List(L"plugin_list")->GetCount(), 2);
    CContainerUI* startable = Row(L"plugin_list", 0);
    CContainerUI* plain = Row(L"plugin_list", 1);
    EXPECT_EQ(ChildNames(plain),
              (std::vector<std::wstring>{L"", L"", L"plugin_detail_label", L"", L"", L"", L"", L"plugin_item_bkbtn",
                                         L"plugin_download_btn", L"plugin_canceldownload_btn", L"plugin_unintall_btn",
                                         L"plugin_updata_label", L"plugin_adept_label", L"plugin_version_label",
                                         L"plugin_sourcelabel_label", L"plugin_sourcename_label",
                                         L"plugin_authorlabel_label", L"plugin_authorname_label",
                                         L"plugin_picture_hor"}));
    EXPECT_EQ(startable->GetItemAt(11)->GetName(), L"plugin_startexe_btn");
    EXPECT_EQ(FloatPos(startable->GetItemAt(10)), (UiRect{711, 19, 726, 45}));
    EXPECT_EQ(FloatPos(plain->GetItemAt(10)), (UiRect{644, 19, 726, 45}));
    EXPECT_EQ(startable->GetItemAt(8)->GetText(), L"安装");
    EXPECT_EQ(plain->GetItemAt(8)->GetText(), L"查看");
    EXPECT_EQ(plain->GetItemAt(4)->GetText(), L"2KB");
    // One line of detail: the labels at 56 to 73, spanning 76-231 ... 629-689.
    const int lefts[] = {76, 248, 345, 482, 517, 594, 629}, rights[] = {231, 328, 465, 517, 577, 629, 689};
    for (int i = 0; i < 7; ++i) {
        UiRect pos = FloatPos(plain->GetItemAt(11 + i));
        EXPECT_EQ(pos, (UiRect{lefts[i], 56, rights[i], 73})) << i;
    }
}

TEST_F(MainWndLists, AcceleratorRowsCarryTheLookButtonForTypeFourAndTheirLink) {
    Json::Value items(Json::arrayValue);
    Json::Value byKey;
    byKey["software_id"] = "7";
    byKey["name"] = "Korva";
    byKey["type"] = "4";
    byKey["file_url_type"] = "0";
    byKey["passwd_convert_title"] = "兑换";
    byKey["passwd_convert_url"] = "https://localhost/redeem";
    items.append(byKey);
    Json::Value fixed = byKey;
    fixed["type"] = "1";
    fixed["passwd_convert_title"] = "";
    fixed["charge_type"] = "1";
    items.append(fixed);
    items.append(fixed);  // the same accelerator twice gives two rows
    wnd->OnAcceleratorListLoaded(Text(items), 0);
    ASSERT_EQ(List(L"jiasuqi_list")->GetCount(), 3);
    CContainerUI* withLook = Row(L"jiasuqi_list", 0);
    CContainerUI* plain = Row(L"jiasuqi_list", 1);
    EXPECT_EQ(withLook->GetCount(), 12);
    EXPECT_EQ(withLook->GetItemAt(9)->GetName(), L"jiasuqi_look_btn");
    EXPECT_EQ(withLook->GetItemAt(11)->GetUserData(), L"https://localhost/redeem");
    EXPECT_EQ(plain->GetCount(), 10);
    EXPECT_EQ(plain->GetItemAt(9)->GetName(), L"jiasuqi_unintall_btn");
    EXPECT_EQ(plain->GetItemAt(6)->GetText(), L"付费下载");

    // A refused list leaves the rows as they are and shows nothing.
    wnd->OnAcceleratorListLoaded(0, Heap(std::wstring(L"拒绝")));
    EXPECT_EQ(List(L"jiasuqi_list")->GetCount(), 3);
    EXPECT_TRUE(wnd->boxes.empty());
}

TEST_F(MainWndLists, ADetailPaneOpensClosesAndTakesItsPicturesOnlyWhileOpen) {
    OpenPage(L"11");
    Json::Value games(Json::arrayValue);
    games.append(Game("1", "Alpha"));
    games.append(Game("2", "Beta"));
    LoadGames(games);
    CContainerUI* first = Row(L"game_list", 0);
    CContainerUI* second = Row(L"game_list", 1);
    ASSERT_EQ(first->GetFixedHeight(), 89);  // opened by the list

    wnd->ShowGameDetails(second);
    EXPECT_EQ(first->GetFixedHeight(), 64);
    EXPECT_EQ(second->GetFixedHeight(), 89);
    EXPECT_TRUE(second->FindSubControl(L"game_version_label")->IsOwnVisible());

    wnd->OnGameDetailsLoaded(Heap(NameId{L"2", 64 + 137}), Heap(std::string(R"({"game_id":"2","version":"3.1"})")));
    EXPECT_EQ(second->FindSubControl(L"game_version_label")->GetText(), L"版本：3.1");

    GameDetailsEx pictures;
    pictures.details.game_id = L"2";
    pictures.details.images.resize(2);
    pictures.details.images[0].image_path = L"/cache/shot1.png";
    pictures.details.images[1].image_path = L"/cache/shot2.png";
    pictures.request.value = 64 + 137;
    wnd->OnGameDetailsImagesCached(Heap(pictures), 0);
    EXPECT_EQ(second->GetFixedHeight(), 201);
    auto* strip = dynamic_cast<CContainerUI*>(second->FindSubControl(L"game_picture_hor"));
    ASSERT_EQ(strip->GetCount(), 2);
    EXPECT_EQ(strip->GetItemAt(1)->GetName(), L"plugin_pic_ctrl");

    // A click on the open row closes it; late pictures do not open it again.
    wnd->ShowGameDetails(second);
    EXPECT_EQ(second->GetFixedHeight(), 64);
    EXPECT_FALSE(strip->IsOwnVisible());
    wnd->OnGameDetailsImagesCached(Heap(pictures), 0);
    EXPECT_EQ(second->GetFixedHeight(), 64);
}

// The keyboard inside a row of the real list, in the shown window: Down
// selects the first row, Tab goes on to its "下载" button, whose ring is drawn
// whole around it inside the row (screenshot keys-ring-list-row), and
// Shift+Tab comes back to the list.
TEST_F(MainWndLists, TabGoesIntoTheSelectedRowAndTheRingHugsItsButton) {
    wnd->ShowWindow(true);
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(wnd->GetHWND()); }));
    OpenPage(L"11");
    Json::Value games(Json::arrayValue);
    games.append(Game("1", "Alpha"));
    games.append(Game("2", "Beta"));
    LoadGames(games);
    CPaintManagerUI& pm = wnd->m_pm;
    auto* list = wnd->FindAs<CListUI>(L"game_list");
    const auto press = [&](unsigned keyval, unsigned state = 0) {
        uitest::SendKey(wnd->GetHWND(), keyval, state);
        uitest::Pump(10);
    };
    pm.SetKeyboardFocus(list);
    press(GDK_KEY_Down);
    ASSERT_EQ(list->GetCurSel(), 0);
    press(GDK_KEY_Tab);
    CControlUI* button = pm.GetFocus();
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->GetName(), L"game_download_btn");
    EXPECT_EQ(button->GetParent(), Row(L"game_list", 0));
    const UiRect rc = button->GetPos();
    EXPECT_EQ(pm.FocusRingRect(), (UiRect{rc.left - 2, rc.top - 2, rc.right + 2, rc.bottom + 2}));

    // The ring's colour on each of its four sides, one pixel out of the button.
    cairo_surface_t* shot = pm.RenderToSurface();
    const auto pixel = [&](int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
    };
    const int midX = (rc.left + rc.right) / 2, midY = (rc.top + rc.bottom) / 2;
    const UiPoint sides[] = {{rc.left - 1, midY}, {rc.right, midY}, {midX, rc.top - 1}, {midX, rc.bottom}};
    for (const UiPoint& p : sides) EXPECT_EQ(pixel(p.x, p.y), CPaintManagerUI::kFocusRingColor & 0xFFFFFFu) << p.x << "," << p.y;
    cairo_surface_destroy(shot);
    uitest::Pump(50);
    uitest::SaveWindowShot(wnd->GetHWND(), "keys-ring-list-row");

    press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(pm.GetFocus(), list);
}

TEST_F(MainWndLists, PluginDetailsFillTheirLabelsWithTheCreationDateWhenNeverUpdated) {
    OpenPage(L"11");
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("31", "界面"));
    LoadPlugins(plugins);
    std::string answer = R"({"plugins_id":31,"version":"1.2","adaptive":"11.0","source":"社区","author":"某人",)"
                         R"("created_at":"2024-01-02","updated_at":"","images":[]})";
    wnd->OnPluginDetailsLoaded(Heap(PluginDetailsQuery{0, 0, L"31", 201}), Heap(answer));
    CContainerUI* row = Row(L"plugin_list", 0);
    EXPECT_EQ(row->FindSubControl(L"plugin_updata_label")->GetText(), L"更新：2024-01-02");
    EXPECT_EQ(row->FindSubControl(L"plugin_adept_label")->GetText(), L"适配：11.0");
    EXPECT_EQ(row->FindSubControl(L"plugin_authorname_label")->GetText(), L"某人");
}

TEST_F(MainWndLists, QueriesSendTheLabelTheSortOrNothingForAnEmptySearch) {
    OpenPage(L"3");
    wnd->OnPluginLabelsLoaded(Heap(WideText{L"3"}), Text(Parse(R"([{"label":"汉化"},{"label":"画质"}])")));
    auto sent = [&](const char* label, const char* sort) { return Sent("/Box/Game/getGamesPluginsList", label, sort); };
    auto* labels = List(L"plugin_category_list");
    wnd->QueryPluginsByLabel(labels->GetItemAt(1));
    EXPECT_TRUE(sent("汉化", ""));

    // A new order keeps the selected label.
    dynamic_cast<COptionUI*>(labels->GetItemAt(2))->Selected(true, false);
    auto* combo = wnd->FindAs<CComboUI>(L"plugin_download_sort");
    combo->SelectItem(2, false);
    wnd->SortPlugins();
    EXPECT_TRUE(sent("画质", "2"));

    const size_t before = standin().RequestsTo("/Box/Game/getGamesPluginsList").size();
    wnd->SearchPlugins(wnd->m_pm.FindControl(L"search_plugin_btn"));
    uitest::Pump(200);
    EXPECT_EQ(standin().RequestsTo("/Box/Game/getGamesPluginsList").size(), before);
}

// The game list's queries as the plugin list's: a new order keeps the
// selected label, a label waits while the last list still loads, and an
// empty search asks nothing.
TEST_F(MainWndLists, GameQueriesKeepTheLabelWaitForTheLastListAndSendNothingForAnEmptySearch) {
    OpenPage(L"3");
    wnd->OnGameLabelsLoaded(Heap(CategoryLabelEntry{Category(L"3"), L"3"}),
                            Text(Parse(R"([{"label":"角色扮演"},{"label":"射击"}])")));
    auto* labels = List(L"game_category_list");
    ASSERT_EQ(labels->GetCount(), 3);
    auto asked = [&] { return standin().RequestsTo("/Box/Game/getGamesList").size(); };
    auto sent = [&](const char* label, const char* sort) { return Sent("/Box/Game/getGamesList", label, sort); };

    // The last list's icons still load: the label's request waits for them.
    wnd->gamePages = {ListPage{L"3", std::make_shared<int>(0), false}};
    const size_t before = asked();
    size_t askedWhileBusy = SIZE_MAX;
    uitest::Later(400, [&] {
        askedWhileBusy = asked();
        wnd->gamePages.back().loaded = true;
    });
    wnd->QueryGamesByLabel(labels->GetItemAt(1));
    ASSERT_TRUE(uitest::PumpUntil([&] { return askedWhileBusy != SIZE_MAX; }));
    EXPECT_EQ(askedWhileBusy, before) << "nothing asked while the last list loads";
    EXPECT_TRUE(sent("角色扮演", ""));

    // A new order keeps the selected label.
    Settle();
    dynamic_cast<COptionUI*>(labels->GetItemAt(2))->Selected(true, false);
    wnd->FindAs<CComboUI>(L"game_download_sort")->SelectItem(2, false);
    wnd->SortGames();
    EXPECT_TRUE(sent("射击", "2"));

    Settle();
    const size_t searched = asked();
    wnd->m_pm.FindControl(L"search_game_key")->SetText(L"");
    wnd->SearchGames(wnd->m_pm.FindControl(L"search_lable_game_btn"));
    uitest::Pump(200);
    EXPECT_EQ(asked(), searched);
}

TEST_F(MainWndLists, DetailTextsThatWrapPushTheDetailBlockDownAndGrowTheOpenPane) {
    OpenPage(L"11");
    std::string threeLines;
    for (int i = 0; i < 8; ++i) threeLines += "适配最新版本的界面插件，";
    const struct {
        const char* what;
        std::string detail;
    } cases[] = {
        {"none", ""},
        {"one line", "一段介绍"},
        {"one line nearly full", "这是一段几乎占满一整行宽度的插件介绍文字"},
        {"two short lines", "第一行\n第二行"},
        {"three lines and more", threeLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row under test second: the list opens its first row by itself.
        Json::Value games(Json::arrayValue), plugins(Json::arrayValue);
        games.append(Game("1", "Alpha"));
        games.append(Game("2", "Beta"));
        games[1]["detail"] = c.detail;
        plugins.append(Plugin("31", "界面"));
        plugins.append(Plugin("32", "团队"));
        plugins[1]["detail"] = c.detail;
        wnd->gamePages.clear();
        wnd->pluginPages.clear();
        LoadGames(games);
        LoadPlugins(plugins);
        CContainerUI* game = Row(L"game_list", 1);
        CContainerUI* plugin = Row(L"plugin_list", 1);

        // The height the text takes in its label, 300 wide, with its font and style.
        auto* label = dynamic_cast<CLabelUI*>(game->FindSubControl(L"game_detail_label"));
        ASSERT_NE(label, nullptr);
        const std::wstring text = platform::FromUtf8(c.detail);
        const int h = wnd->m_pm.MeasureText(text, label->GetFont(), 300, label->GetTextStyle()).cy;
        const int line = wnd->m_pm.MeasureText(L"国", label->GetFont(), 300, label->GetTextStyle()).cy;
        if (c.detail == threeLines) {
            ASSERT_GE(h, 3 * line) << "the text wraps to three lines at least";
        }

        // The rows' detail blocks lie below the wrapped text.
        const int gameTop = 52 + std::max(0, h - 20) + 8;
        EXPECT_EQ(FloatPos(game->FindSubControl(L"game_version_label")), (UiRect{76, gameTop, 231, gameTop + 17}));
        EXPECT_EQ(FloatPos(game->FindSubControl(L"game_picture_hor")),
                  (UiRect{76, gameTop + 29, 732, gameTop + 29 + 102}));
        const int pluginTop = 48 + std::max(0, h - 16) + 8;
        EXPECT_EQ(FloatPos(plugin->FindSubControl(L"plugin_updata_label")).top, pluginTop);
        EXPECT_EQ(FloatPos(plugin->FindSubControl(L"plugin_authorname_label")).bottom, pluginTop + 17);
        EXPECT_EQ(FloatPos(plugin->FindSubControl(L"plugin_picture_hor")).top, pluginTop + 17 + 12);

        // Opened, a row grows by what the text needs beyond its one line.
        const int extra = std::max(0, h - 16);
        wnd->ShowGameDetails(game);
        EXPECT_EQ(game->GetFixedHeight(), 64 + extra + 25);
        EXPECT_EQ(label->GetFixedHeight(), 16 + extra);
        wnd->ShowPluginDetails(plugin);
        EXPECT_EQ(plugin->GetFixedHeight(), 64 + extra + 25);
        // Closed again, it is one line high.
        wnd->ShowGameDetails(game);
        EXPECT_EQ(game->GetFixedHeight(), 64);
        EXPECT_EQ(label->GetFixedHeight(), 16);
        Settle();
    }
}
