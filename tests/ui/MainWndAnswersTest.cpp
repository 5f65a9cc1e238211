// What a player meets when an answer comes back odd or empty: the boxes of
// unreadable answers (and which of them end the program), the "no result"
// boxes that only a player's own query earns, and the captions of the rows'
// download buttons.
#include "ui/CatalogueTestSupport.h"

using namespace cataloguetest;

namespace {

class MainWndAnswers : public CatalogueTest {
protected:
    // A fresh window on the page of category 11.
    void Reopen() {
        wnd = std::make_unique<mainwndtest::TestMainWnd>();
        uikit::ResetQuit();
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        OpenPage(L"11");
        wnd->boxes.clear();
    }
    static Json::Value Item(const char* idName, const char* id, const char* charge, const char* residue,
                            const char* urlType) {
        Json::Value v;
        v[idName] = id;
        v["name"] = std::string("条目") + id;
        v["size"] = "2048";
        v["install_type"] = "0";
        v["charge_type"] = charge;
        v["residue_time"] = residue;
        v["file_url_type"] = urlType;
        return v;
    }
};

} // namespace

// An answer that cannot be read says what could not be read; all but the
// user's games end the program after the box, as the configuration does.
TEST_F(MainWndAnswers, UnreadableAnswersTellWhichListAndEndTheProgramAfterTheirBox) {
    struct Case {
        std::function<void(CMainWnd&)> post;
        std::wstring text;
        bool quits;
    } cases[] = {
        {[](CMainWnd& w) { w.OnAcceleratorListLoaded(Heap(std::string("{oops")), 0); }, L"加速器列表解析异常！", true},
        {[](CMainWnd& w) { w.OnGameDetailsLoaded(Heap(NameId{L"101", 0}), Heap(std::string("{oops"))); },
         L"游戏详情解析异常！", true},
        {[](CMainWnd& w) {
             w.OnPluginDetailsLoaded(Heap(PluginDetailsQuery{0, 0, L"5", 0}), Heap(std::string("{oops")));
         },
         L"游戏插件详情解析异常！", true},
        {[](CMainWnd& w) { w.OnGamesLinkLoaded(Heap(WideText{L"11"}), Heap(std::string("{oops"))); },
         L"游戏跳转链接列表解析异常！", true},
        {[this](CMainWnd& w) {
             w.OnGameLabelsLoaded(Heap(CategoryLabelEntry{Category(L"11"), L"11"}), Heap(std::string("{oops")));
         },
         L"游戏标签列表解析异常！", true},
        {[](CMainWnd& w) { w.OnPluginLabelsLoaded(Heap(WideText{L"11"}), Heap(std::string("{oops"))); },
         L"插件标签列表解析异常！", true},
        // The user's own games are not worth ending the program for.
        {[](CMainWnd& w) { w.OnOwnerGamesLoaded(Heap(std::string("{oops")), 0); }, L"我的游戏分类列表解析异常！",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.text));
        Reopen();
        c.post(*wnd);
        ASSERT_EQ(Titles({L"数据错误"}).size(), 1u);
        for (const auto& box : wnd->boxes)
            if (box.title == L"数据错误") {
                EXPECT_EQ(box.text, c.text);
            }
        EXPECT_EQ(wnd->IsClosed(), c.quits);
    }
}

// The page's own requests say nothing of an empty answer; a query the player
// made (its sort combo or search button asked) does.
TEST_F(MainWndAnswers, NoResultBoxesComeOnlyForThePlayersOwnQuery) {
    Json::Value games(Json::arrayValue);
    games.append(Item("game_id", "1", "0", "0", "0"));
    Json::Value plugins(Json::arrayValue);
    plugins.append(Item("plugins_id", "5", "0", "0", "0"));
    struct Case {
        const char* what;
        std::function<void(CMainWnd&, intptr_t)> load;
        std::wstring title, text;
    } cases[] = {
        {"no games",
         [this](CMainWnd& w, intptr_t asker) {
             w.OnGameListLoaded(Heap(GameListQuery{asker, Category(L"11"), L"", L"", L""}),
                                Heap(ReadListAnswer<GameInfo>("")));
         },
         L"游戏获取失败", L"抱歉，暂时没有要搜的游戏！"},
        {"no matching game",
         [&, this](CMainWnd& w, intptr_t asker) {
             w.OnGameListLoaded(Heap(GameListQuery{asker, Category(L"11"), L"", L"gamma", L""}), GameAnswer(games));
         },
         L"游戏获取失败", L"抱歉，暂时没有要搜的游戏！"},
        {"no add-ons",
         [](CMainWnd& w, intptr_t asker) {
             w.OnPluginListLoaded(Heap(PluginListQuery{asker, L"11", L"", L"", L""}),
                                  Heap(ReadListAnswer<PluginInfo>("")));
         },
         L"插件获取失败", L"抱歉，暂时没有支持的游戏插件！"},
        {"no matching add-on",
         [&](CMainWnd& w, intptr_t asker) {
             w.OnPluginListLoaded(Heap(PluginListQuery{asker, L"11", L"", L"gamma", L""}), PluginAnswer(plugins, L"11"));
         },
         L"插件搜索失败", L"抱歉，暂时没有搜索到匹配的游戏插件！"},
    };
    int combo = 0;
    for (const Case& c : cases) {
        for (intptr_t asker : {intptr_t{0}, reinterpret_cast<intptr_t>(&combo)}) {
            SCOPED_TRACE(std::string(c.what) + (asker ? " (the player asked)" : " (the page asked)"));
            Reopen();
            c.load(*wnd, asker);
            const std::vector<std::wstring> titles = Titles({c.title});
            ASSERT_EQ(titles.size(), asker ? 1u : 0u);
            for (const auto& box : wnd->boxes)
                if (box.title == c.title) {
                    EXPECT_EQ(box.text, c.text);
                }
        }
    }
}

// What a row's download button offers: paid while no download is left, a
// look at the link of an item that is only a link.
TEST_F(MainWndAnswers, DownloadCaptionsFollowThePaymentLeftAndTheLinkOnlyItems) {
    OpenPage(L"11");
    struct Case {
        const char* charge;
        const char* residue;
        const char* urlType;
        std::wstring game, plugin, accelerator;
    } cases[] = {
        {"1", "0", "0", L"付费下载", L"付费安装", L"付费下载"},
        {"1", "3", "0", L"下载", L"安装", L"下载"},
        {"0", "0", "0", L"下载", L"安装", L"下载"},
        {"0", "0", "2", L"查看", L"查看", L"下载"},
        {"1", "0", "2", L"查看", L"查看", L"付费下载"},
    };
    Json::Value games(Json::arrayValue), plugins(Json::arrayValue), accelerators(Json::arrayValue);
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = std::to_string(++n);
        games.append(Item("game_id", id.c_str(), c.charge, c.residue, c.urlType));
        plugins.append(Item("plugins_id", id.c_str(), c.charge, c.residue, c.urlType));
        Json::Value accelerator = Item("software_id", id.c_str(), c.charge, c.residue, c.urlType);
        accelerator["type"] = "1";
        accelerators.append(accelerator);
    }
    wnd->OnGameListLoaded(Heap(GameListQuery{0, Category(L"11"), L"", L"", L""}), GameAnswer(games));
    wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"11", L"", L"", L""}), PluginAnswer(plugins, L"11"));
    wnd->OnAcceleratorListLoaded(Text(accelerators), 0);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(Row(L"game_list", i)->FindSubControl(L"game_download_btn")->GetText(), c.game);
        EXPECT_EQ(Row(L"plugin_list", i)->FindSubControl(L"plugin_download_btn")->GetText(), c.plugin);
        EXPECT_EQ(Row(L"jiasuqi_list", i)->FindSubControl(L"jiasuqi_download_btn")->GetText(), c.accelerator);
    }
}
