// The home page, the game page's labels and links, the user's games and the
// failure boxes, driven by the answers the workers post.
#include "ui/CatalogueTestSupport.h"

using namespace cataloguetest;

namespace {

// Each test hands a handler of wnd the answer a worker would post, then reads the controls and
// trackers that the handler changed. No test here needs a category request of its own, so the
// order of the answers is exactly the order of the calls.
class MainWndHome : public CatalogueTest {
protected:
    // A category answer as the category workers post it: the list and its
    // label groups, each group naming the first `counts[i]` categories.
    void LoadCategories(int n, std::vector<int> counts = {}, bool search = false) {
        // The groups keep pointers into this list, so it is filled completely before the first
        // pointer is taken; a later push_back could move the elements and leave the pointers
        // dangling.
        auto* list = new CategoryList;
        for (int i = 0; i < n; ++i) list->push_back(Category(std::to_wstring(i + 1), L"游戏" + std::to_wstring(i + 1)));
        auto labels = std::make_unique<CategoryLabels>();
        labels->flag = search;
        for (size_t g = 0; g < counts.size(); ++g) {
            LabelGroup group{L"标签" + std::to_wstring(g), {}};
            // A count must not exceed n, since the index is not checked. With n = 5 and counts {5,
            // 0}, group 0 points at all five categories and group 1 stays empty.
            for (int i = 0; i < counts[g]; ++i) group.categories.push_back(&(*list)[static_cast<size_t>(i)]);
            labels->groups.push_back(group);
        }
        wnd->modalPumpMs = 0;
        // Passing the list on by unique_ptr moves only its ownership, not its elements, so the
        // pointers in the groups still fit after the call.
        wnd->OnGameCategoriesLoaded(std::unique_ptr<CategoryList>(list), std::move(labels));
        // The check worker is not the one under test here: its tiles count
        // as checked at once.
        if (!wnd->tilePages.empty()) wnd->tilePages.back().loaded = true;
    }
    bool Visible(const wchar_t* name) { return wnd->m_pm.FindControl(name)->IsOwnVisible(); }
};

} // namespace

TEST_F(MainWndHome, CategoriesFillTheTilesAndTheLabelBoxesAndASearchShowsTiles) {
    LoadCategories(5, {5, 0});
    auto* tiles = List(L"all_game_tilelayout");
    ASSERT_EQ(tiles->GetCount(), 5);
    auto* tile = dynamic_cast<CContainerUI*>(tiles->GetItemAt(0));
    EXPECT_EQ(ChildNames(tile), (std::vector<std::wstring>{L"game_category_btn", L"", L"", L"add_game_category_btn"}));
    EXPECT_EQ(tile->GetItemAt(1)->GetText(), L"游戏1");
    auto* boxes = List(L"all_game_lable");
    ASSERT_EQ(boxes->GetCount(), 2);
    // A box is 73 high when empty and grows in steps of 44: the five categories of group 0 need
    // two steps, 2 * 44 + 73 = 161, and the empty group 1 stays at 73.
    EXPECT_EQ(boxes->GetItemAt(0)->GetFixedHeight(), 2 * 44 + 73);
    EXPECT_EQ(boxes->GetItemAt(1)->GetFixedHeight(), 73);
    EXPECT_EQ(wnd->m_pm.FindControlsByName(L"gamelabel_category_btn").size(), 5u);
    // The label view joins the name and 一区 with a hyphen, where the tile of the same category
    // above shows the name alone.
    EXPECT_EQ(wnd->m_pm.FindControlsByName(L"gamelabel_category_btn")[0]->GetText(), L"游戏1-一区");

    // The label view is the stored style; a search result shows as tiles,
    // without the switch, and clearing it brings the labels back.
    ASSERT_EQ(wnd->homepageStyle, 0);
    EXPECT_TRUE(Visible(L"all_game_lable"));
    wnd->tilePages.back().loaded = true;
    LoadCategories(1, {}, true);
    EXPECT_TRUE(Visible(L"all_game_tilelayout"));
    EXPECT_FALSE(Visible(L"all_game_lable"));
    EXPECT_FALSE(Visible(L"switch_gamelable_btn"));
    EXPECT_EQ(List(L"all_game_lable")->GetCount(), 0);
    // A search without a hit swaps the tiles for the search_fail page; the ordinary answer after
    // it must undo that and the search's hiding of the label view.
    LoadCategories(0, {}, true);
    EXPECT_TRUE(Visible(L"search_fail"));
    EXPECT_FALSE(Visible(L"all_game_tilelayout"));
    LoadCategories(2, {2});
    EXPECT_FALSE(Visible(L"search_fail"));
    EXPECT_TRUE(Visible(L"all_game_lable"));
}

TEST_F(MainWndHome, TheLastCheckedPictureEnablesTheSearchAndALateOneOfAReplacedListEndsItsWait) {
    LoadCategories(2);
    // Takes back the shortcut of LoadCategories, which marks its newest entry as checked.
    wnd->tilePages.back().loaded = false;  // the check worker runs
    // Keeps the first list alive and its address known, so that a late post can still name it
    // after the second answer has come.
    auto first = wnd->tilePages.back().items;
    LoadCategories(1);                     // a newer answer meanwhile
    wnd->tilePages.back().loaded = false;
    // Switched off by hand, so that the enabled state at the end can only come from the handler.
    wnd->m_pm.FindControl(L"search_key")->SetEnabled(false);
    auto post = [](const std::shared_ptr<const void>& list, const wchar_t* path) {
        auto p = std::make_unique<ItemPictures<CategoryInfo>>();
        // The tracker holds its list without a type. The cast gives the type back and shares
        // ownership of the same object, so the post still refers to the list it was made for.
        p->items = std::static_pointer_cast<const CategoryList>(list);
        p->pictures.big_icon_path = path;
        return p;
    };
    // Index 1 is the last of the two old categories, so this single post ends the old list's wait.
    // For the newer list, with one category, index 0 is the last.
    wnd->OnCategoryImagesChecked(post(first, L"/cache/old.png"), 1);
    // The older list is done with (and goes with the next answer); the
    // newer one still waits, so the search stays off.
    EXPECT_TRUE(wnd->tilePages.front().loaded);
    EXPECT_TRUE(wnd->IsTileQueryBusy());
    EXPECT_FALSE(wnd->m_pm.FindControl(L"search_key")->IsEnabled());
    wnd->OnCategoryImagesChecked(post(wnd->tilePages.back().items, L"/cache/new.png"), 0);
    EXPECT_FALSE(wnd->IsTileQueryBusy());
    EXPECT_TRUE(wnd->m_pm.FindControl(L"search_key")->IsEnabled());
    auto* tile = dynamic_cast<CContainerUI*>(List(L"all_game_tilelayout")->GetItemAt(0));
    EXPECT_EQ(tile->GetItemAt(0)->GetBkImage(), L"/cache/new.png");
}

TEST_F(MainWndHome, ATilePictureMissingFromTheCacheBringsTheWaitWindowWhileTheCheckGoesOn) {
    // Three tiles whose pictures have cache names; the check has reached the first.
    const std::string name = "0123456789abcdef0123456789abcdef.png";
    auto list = std::make_shared<CategoryList>();
    for (int i = 1; i <= 3; ++i) {
        CategoryInfo category = Category(std::to_wstring(i));
        // The last part of the address is the file name that the first post below uses under the
        // cache folder.
        category.big_icon = "https://localhost/files/pictures/" + name;
        list->push_back(category);
    }
    wnd->modalPumpMs = 0;
    // Sets the tracker directly to a list whose check is unfinished, so that only the posts made
    // below move it on.
    wnd->tilePages = {ItemPage{list, false}};
    wnd->ShowHomePage(1, true);
    auto checked = [&](int index, const std::wstring& path) {
        auto p = std::make_unique<ItemPictures<CategoryInfo>>();
        p->items = list;
        p->pictures.big_icon = (*list)[static_cast<size_t>(index)].big_icon;
        p->pictures.big_icon_path = path;
        wnd->OnCategoryImagesChecked(std::move(p), index);
    };
    // In the cache, or not looked at (the label view on show): nothing to wait for.
    checked(0, g_AppPath + L"cache/" + platform::FromUtf8(name));
    wnd->ShowHomeView(0);
    checked(1, CData::DefaultCategoryBigIconImage());
    // Gives a wait window that opens with a delay the time to show up before the count is read.
    uitest::Pump(50);
    EXPECT_EQ(wnd->tileWaits, 0);
    wnd->ShowHomeView(1);
    // Not in the cache while the check goes on: the wait window, until the
    // last tile is checked.
    bool shown = false;
    // Scheduled before the post that brings the window, so it runs whether the handler itself or
    // the pumping below keeps the loop going. It looks for the window first and only then posts
    // index 2, the last tile, which ends the check.
    uitest::Later(100, [&] {
        shown = uitest::FindShownWindow(wnd->GetHWND(), "Quelora") != nullptr;
        checked(2, CData::DefaultCategoryBigIconImage());
    });
    checked(1, CData::DefaultCategoryBigIconImage());
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->IsTileQueryBusy() && wnd->tileWaits == 1; }));
    // Pumps on after the end, so that a second wait window would still be counted.
    uitest::Pump(100);
    EXPECT_TRUE(shown);
    EXPECT_EQ(wnd->tileWaits, 1);
}

TEST_F(MainWndHome, LinksShowAtMostTheLayoutsRowsAndAnEmptyAnswerHidesTheBlock) {
    OpenPage(L"11");
    Json::Value links(Json::arrayValue);
    for (int i = 1; i <= 5; ++i) {
        Json::Value link;
        link["title"] = "标题" + std::to_string(i);
        link["content"] = "内容" + std::to_string(i);
        link["url"] = "https://localhost/link" + std::to_string(i);
        links.append(link);
    }
    // Goes in at the front, so the real links move to indices 1 to 5; it must not use up a row,
    // and golink_btn_1 still gets the first link.
    links.insert(0, Json::Value(7));  // not a link: left out
    wnd->OnGamesLinkLoaded(Heap(WideText{L"11"}), Text(links));
    CControlUI* block = wnd->m_pm.FindControl(L"golink_block");
    EXPECT_TRUE(block->IsOwnVisible());
    // The first row takes 64 and each further one 44: three of the five links are shown, 2 * 44 +
    // 64 = 152, and the two links below give 44 + 64 = 108.
    EXPECT_EQ(block->GetFixedHeight(), 2 * 44 + 64);
    EXPECT_EQ(wnd->m_pm.FindControl(L"golink_3")->GetText(), L"标题3");
    EXPECT_EQ(wnd->m_pm.FindControl(L"golink_btn_1")->GetUserData(), L"https://localhost/link1");

    Json::Value two(Json::arrayValue);
    two.append(links[1]);
    two.append(links[2]);
    wnd->OnGamesLinkLoaded(Heap(WideText{L"11"}), Text(two));
    EXPECT_EQ(block->GetFixedHeight(), 108);
    EXPECT_EQ(wnd->m_pm.FindControl(L"golink_btn_3")->GetUserData(), L"");  // no earlier link stays behind
    wnd->OnGamesLinkLoaded(Heap(WideText{L"11"}), Text(Json::Value(Json::arrayValue)));
    EXPECT_FALSE(block->IsOwnVisible());
    // Another page's links never show here.
    wnd->OnGamesLinkLoaded(Heap(WideText{L"12"}), Text(two));
    EXPECT_FALSE(block->IsOwnVisible());
}

TEST_F(MainWndHome, LabelColumnsStartWithTheirAllOption) {
    OpenPage(L"11");
    Json::Value labels = Parse(R"([{"label":"RPG"},3,{"label":"动作"}])");
    wnd->OnGameLabelsLoaded(Heap(CategoryLabelEntry{Category(L"11"), L"11"}), Text(labels));
    wnd->OnPluginLabelsLoaded(Heap(WideText{L"11"}), Heap(std::string()));
    auto* games = List(L"game_category_list");
    // Two labels and the leading 全部游戏; the bare 3 in the answer makes no row.
    ASSERT_EQ(games->GetCount(), 3);
    EXPECT_EQ(games->GetItemAt(0)->GetText(), L"全部游戏");
    EXPECT_EQ(games->GetItemAt(2)->GetText(), L"动作");
    // The tag carries a pointer to the row's entry as an integer. Row 1 is the first label, as row
    // 0 is the option for all games.
    auto* entry = reinterpret_cast<const CategoryLabelEntry*>(games->GetItemAt(1)->GetTag());
    EXPECT_EQ(entry->label, L"RPG");
    EXPECT_EQ(entry->category.category_id, L"11");
    auto* plugins = List(L"plugin_category_list");
    ASSERT_EQ(plugins->GetCount(), 1);
    EXPECT_EQ(plugins->GetItemAt(0)->GetText(), L"全部插件");
    EXPECT_EQ(plugins->GetItemAt(0)->GetUserData(), L"11");
}

TEST_F(MainWndHome, TheUsersGamesKeepTheirAddButtonsAndGoWithTheUser) {
    Json::Value mine = Parse(R"([{"category_id":"3","name":"星海远征","server":"一区"},"x",
                                 {"category_id":"5","name":"幻兽帕鲁","server":""}])");
    wnd->OnOwnerGamesLoaded(Text(mine), 0);
    auto* narrow = List(L"mygamelist");
    auto* wide = List(L"mygamelist_expand");
    // Two games and the add button, which stays last; the bare "x" is left out.
    ASSERT_EQ(wide->GetCount(), 3);
    EXPECT_EQ(wide->GetItemAt(0)->GetName(), L"mygamelist_btn");
    // Name and server are joined without a separator here.
    EXPECT_EQ(wide->GetItemAt(0)->GetText(), L"星海远征一区");
    EXPECT_EQ(wide->GetItemAt(2)->GetName(), L"add_my_game");
    EXPECT_EQ(narrow->GetItemAt(2)->GetName(), L"add_btn");

    // An answer while the icons still load replaces the lists all the same.
    wnd->OnOwnerGamesLoaded(Text(Json::Value(Json::arrayValue)), 0);
    ASSERT_EQ(wide->GetCount(), 1);
    EXPECT_EQ(wide->GetItemAt(0)->GetName(), L"add_my_game");
    EXPECT_EQ(narrow->GetItemAt(0)->GetName(), L"add_btn");

    CategoryInfo added = Category(L"4", L"龙域传说");
    added.icon_path = L"/cache/icon4.png";
    wnd->OnOwnerGameAdded(Heap(added), 0);
    // The new game goes in before the add button: it is found at index 0, and the button makes the
    // count 2.
    ASSERT_EQ(wide->GetCount(), 2);
    EXPECT_EQ(dynamic_cast<CButtonUI*>(wide->GetItemAt(0))->GetForeImage(),
              L"file='/cache/icon4.png' dest='10,5,40,35'");

    // Signing out takes the user's games off the sidebars.
    wnd->login = [] { return 1; };
    wnd->OnSessionExpired(0, 0);
    EXPECT_EQ(wide->GetCount(), 1);
    EXPECT_EQ(narrow->GetCount(), 1);
}

TEST_F(MainWndHome, AnAnswerWhileTheUsersGamesStillLoadLeavesNoEntryBehind) {
    // Nothing is pumped between the first two answers, so the second meets a list still waiting
    // for its pictures. Settle then lets the posts of both be handled before the third answer
    // comes.
    wnd->OnOwnerGamesLoaded(Text(Parse(R"([{"category_id":"3"},{"category_id":"5"}])")), 0);
    // A second answer before the first one's pictures are handled.
    wnd->OnOwnerGamesLoaded(Text(Parse(R"([{"category_id":"4"}])")), 0);
    Settle();
    wnd->OnOwnerGamesLoaded(Text(Parse(R"([{"category_id":"1"}])")), 0);
    // Entries that are done go when the next answer arrives. The assertion also guards the back()
    // below, which needs an entry.
    ASSERT_EQ(wnd->ownerGamePages.size(), 1u) << "only the newest answer's entry";
    Settle();
    EXPECT_TRUE(wnd->ownerGamePages.back().loaded);
}

TEST_F(MainWndHome, EveryFailureShowsItsBoxAndLeavesThePage) {
    using Handler = void (CMainWnd::*)(intptr_t, std::unique_ptr<std::wstring>);
    // The table takes the handlers that share one signature; OnLocalPluginListFailed gets a
    // PluginEntry as its first argument and is therefore called on its own after the loop.
    struct Case {
        Handler handler;
        const wchar_t* title;
    } cases[] = {
        {&CMainWnd::OnAcceleratorListFailed, L"加速器列表获取失败"},
        {&CMainWnd::OnPluginDetailsFailed, L"游戏插件详情获取失败"},
        {&CMainWnd::OnGameDetailsFailed, L"游戏详情获取失败"},
        {&CMainWnd::OnGamesLinkFailed, L"游戏跳转链接获取失败"},
        {&CMainWnd::OnGameLabelsFailed, L"游戏标签列表获取失败"},
        {&CMainWnd::OnPluginLabelsFailed, L"插件标签列表获取失败"},
        {&CMainWnd::OnPluginListFailed, L"插件列表获取失败"},
        {&CMainWnd::OnGameListFailed, L"游戏列表获取失败"},
        {&CMainWnd::OnAddOwnerGameFailed, L"添加我的游戏列表失败"},
        {&CMainWnd::OnOwnerGamesFailed, L"我的游戏列表获取失败"},
        {&CMainWnd::OnCategoryLabelsFailed, L"游戏分类列表标签获取失败"},
        {&CMainWnd::OnGameCategoriesFailed, L"游戏分类列表获取失败"},
        {&CMainWnd::OnCategoryDetailsFailed, L"游戏分类详情获取失败"},
    };
    // Three tiles on the page, counted again at the end to show that no failure cleared them.
    LoadCategories(3);
    wnd->modalPumpMs = 0;
    // Each call gets a text of its own, because the handler takes ownership of it.
    for (const Case& c : cases) (wnd.get()->*c.handler)(0, Heap(std::wstring(L"服务说明")));
    wnd->OnLocalPluginListFailed(Heap(PluginEntry{}), Heap(std::wstring(L"服务说明")));
    // Thirteen boxes from the table and one from the local list make 14. Checked with ASSERT,
    // since the loop below indexes boxes by the table's order.
    ASSERT_EQ(wnd->boxes.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(wnd->boxes[i].title, cases[i].title);
        EXPECT_EQ(wnd->boxes[i].text, L"服务说明");
        EXPECT_EQ(wnd->boxes[i].type, 1);
        EXPECT_EQ(wnd->boxes[i].ok, L"我知道了");
    }
    EXPECT_EQ(wnd->boxes.back().title, L"本地插件列表获取失败");
    EXPECT_EQ(List(L"all_game_tilelayout")->GetCount(), 3);
}

TEST_F(MainWndHome, TheTocFileIsTheFirstFileWhoseExtensionIsTocInAnyCase) {
    // Only the last extension counts, so readme.toc.txt is no match, and a folder is none even
    // when it is named x.toc.
    struct Case {
        const wchar_t* path;
        bool folder;
        bool found;
    } cases[] = {{L"/a/Addon.TOC", false, true},
                 {L"/a/readme.toc.txt", false, false},
                 {L"/a/x.toc", true, false},
                 {L"/a/b.lua", false, false}};
    for (const Case& c : cases) {
        // A fresh string for each case, so that a path found earlier cannot pass for a result of
        // this one.
        std::wstring found;
        // The return value is the reverse of a hit: false when the file was found and its path
        // stored, true when it was not and the string stays empty.
        EXPECT_EQ(wnd->FindTocFile(c.path, c.folder, &found), !c.found) << c.path;
        EXPECT_EQ(found, c.found ? c.path : L"") << c.path;
    }
}
