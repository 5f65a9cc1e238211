// The catalogue's workers against the stand-in's catalogue: what each sends,
// what it posts and the records read from it, and every way it fails.
#include <functional>

#include "WorkerTestSupport.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

namespace apitest {
namespace {

using Field = std::pair<std::string, std::string>;

// A text that does not parse marks the test as failed and prints itself, but v is returned all the
// same, so the caller's own checks still run on whatever ParseAnswer left in it.
Json::Value Payload(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(ParseAnswer(text, v)) << text;
    return v;
}

// Builds the data handed to SetData: Switches({"non_objects"}) gives {"catalogue": {"non_objects":
// true}}. The names are keys under "catalogue", so a switch set at the top level would not be the
// same thing.
Json::Value Switches(std::initializer_list<const char*> on) {
    Json::Value switches(Json::objectValue);
    for (const char* name : on) switches[name] = true;
    Json::Value data(Json::objectValue);
    data["catalogue"] = switches;
    return data;
}

CategoryInfo Page(const wchar_t* id) {
    CategoryInfo page;
    page.category_id = id;
    return page;
}

// The argument order is not the order of the assignments. DetailsOf(L"101", 0, 1, 240) means
// target 0, from_local_list 1 and row_height 240; swapping the two middle numbers still compiles
// and asks for another window.
PluginDetailsQuery DetailsOf(const wchar_t* id, int target, int fromLocalList = 0, int rowHeight = 0) {
    PluginDetailsQuery query;
    query.from_local_list = fromLocalList;
    query.target = target;
    query.plugins_id = id;
    query.row_height = rowHeight;
    return query;
}

// Collects one member of every record, picked by a pointer to member such as &GameInfo::game_id.
// The order of the records is kept, so comparing the result with a vector checks the order as well
// as the contents. T is deduced from both arguments, so the list has to be a std::deque of the
// very type that owns the member.
template <class T>
std::vector<std::wstring> Ids(const std::deque<T>& records, std::wstring T::*id) {
    std::vector<std::wstring> ids;
    for (const T& r : records) ids.push_back(r.*id);
    return ids;
}

TEST_F(CatalogueTest, PassThroughWorkersSendTheirFieldsAndHandTheAnswerBack) {
    // The id 2 is there to differ from the label 3 used with this page in the game labels case: a
    // worker that took the id from the category would send 2 and fail the comparison. The name
    // shows that the whole category comes back with the answer.
    CategoryInfo page = Page(L"2");
    page.name = L"魔兽世界";
    struct Case {
        const char* name;
        std::function<void()> start;
        const char* path;
        // Compared as one vector, so the order counts and so do empty values: the case with all
        // labels expects label and sort_type to be sent as empty strings, not dropped.
        std::vector<Field> fields;  // before ts
        const char* handler;
        std::function<void(const PostedCall&)> check;
    } cases[] = {
        {"plugins by label and sort",
         [&] {
             Run(&ThreadGetGamesPluginsList<TestWnd>,
                 PluginListQuery{77, L"1", L"界面美化", L"背包", L"1"});
         },
         "/Box/Game/getGamesPluginsList",
         {{"category_id", "1"}, {"category_type", "1"}, {"label", "界面美化"}, {"sort_type", "1"}, {"token", token}},
         "OnPluginListLoaded",
         [](const PostedCall& call) {
             // The posted call brings the query back beside the answer. 77 appears in no expected
             // field, so the window can get it from nowhere but this returned query.
             const auto* query = call.First<PluginListQuery>();
             EXPECT_EQ(query->sort_combo, 77);
             EXPECT_EQ(query->search_key, L"背包");  // comes back, never sent
             const auto& plugins = call.Second<ListAnswer<PluginInfo>>()->records;
             // Without this minimum the loop below would pass on an empty list. An ASSERT inside a
             // lambda leaves just the lambda; the test then goes on with its request checks.
             ASSERT_GE(plugins.size(), 5u);
             for (const PluginInfo& p : plugins) {
                 EXPECT_NE(p.labels.find(L"界面美化"), std::wstring::npos) << p.name;
                 EXPECT_EQ(p.category_id, L"1");
                 EXPECT_EQ(p.file_url_type, 0);
             }
         }},
        {"games of a page, all labels",
         [&] { Run(&ThreadGetGamesList<TestWnd>, GameListQuery{0, Page(L"3"), L"", L"星海", L""}); },
         "/Box/Game/getGamesList",
         {{"category_id", "3"}, {"category_type", "1"}, {"label", ""}, {"sort_type", ""}, {"token", token}},
         "OnGameListLoaded",
         [](const PostedCall& call) {
             EXPECT_EQ(call.First<GameListQuery>()->search_key, L"星海");
             const auto& games = call.Second<ListAnswer<GameInfo>>()->records;
             EXPECT_EQ(Ids(games, &GameInfo::game_id), (std::vector<std::wstring>{L"12", L"13", L"14"}));
             EXPECT_EQ(games[1].install_type, L"1");
         }},
        {"links", [&] { Run(&ThreadGetGamesLink<TestWnd>, WideText{L"1"}); }, "/Box/Game/getGamesLink",
         {{"category_id", "1"}, {"token", token}}, "OnGamesLinkLoaded",
         [](const PostedCall& call) {
             EXPECT_EQ(call.First<WideText>()->text, L"1");
             EXPECT_EQ(Payload(*call.narrow).size(), 3u);
         }},
        {"plugin labels", [&] { Run(&ThreadGetGamesPluginsLabels<TestWnd>, WideText{L"1"}); },
         "/Box/Game/getGamesPluginsLabels", {{"category_id", "1"}}, "OnPluginLabelsLoaded",
         [](const PostedCall& call) { EXPECT_EQ(Payload(*call.narrow)[0]["label"].asString(), "界面美化"); }},
        // The id to ask for travels in the entry's label, not in its category.
        {"game labels", [&] { Run(&ThreadGetGamesLabels<TestWnd>, CategoryLabelEntry{page, L"3"}); },
         "/Box/Game/getGamesLabels", {{"category_id", "3"}}, "OnGameLabelsLoaded",
         [](const PostedCall& call) {
             EXPECT_EQ(call.First<CategoryLabelEntry>()->category.name, L"魔兽世界");
             EXPECT_EQ(Payload(*call.narrow).size(), 2u);  // 本体, 启动器
         }},
        {"game details", [&] { Run(&ThreadGetGamesDetails<TestWnd>, NameId{L"12", 201}); },
         "/Box/Game/getGamesDetails", {{"game_id", "12"}, {"token", token}}, "OnGameDetailsLoaded",
         [](const PostedCall& call) {
             // 201 is not among the fields sent; it travels through the worker so that the window
             // can tell what the answer belongs to.
             EXPECT_EQ(call.First<NameId>()->value, 201);
             GameDetails details;
             ASSERT_TRUE(ReadRecord(Payload(*call.narrow), details));
             EXPECT_EQ(details.name, L"星海远征 台服本体");
             // Stops before the indexing below, which needs at least three images.
             ASSERT_EQ(details.images.size(), 3u);
             EXPECT_EQ(details.images[0].game_image_id, L"1200");
             EXPECT_EQ(details.images[2].game_id, L"12");
         }},
        {"plugin details",
         [&] { Run(&ThreadGetGamesPluginsDetails<TestWnd>, DetailsOf(L"101", 0, 1, 240)); },
         "/Box/Game/getGamesPluginsDetails", {{"plugins_id", "101"}, {"token", token}}, "OnPluginDetailsLoaded",
         [](const PostedCall& call) {
             const auto* query = call.First<PluginDetailsQuery>();
             EXPECT_EQ(query->from_local_list, 1);
             EXPECT_EQ(query->row_height, 240);
             PluginDetails details;
             ASSERT_TRUE(ReadRecord(Payload(*call.narrow), details));
             EXPECT_EQ(details.plugins_id, L"101");
             EXPECT_EQ(details.images.size(), 3u);
             EXPECT_EQ(details.images[0].status, 1);
         }},
        {"my games", [&] { Run(&ThreadOwnerGames<TestWnd>); }, "/Box/Game/ownerGamesCategory",
         {{"token", token}}, "OnOwnerGamesLoaded",
         [](const PostedCall& call) {
             auto games = ReadRecordList<CategoryInfo>(Payload(*call.narrow));
             EXPECT_EQ(Ids(games, &CategoryInfo::category_id), (std::vector<std::wstring>{L"1", L"3", L"5"}));
         }},
        {"accelerators", [&] { Run(&ThreadGetSoftwaresList<TestWnd>, intptr_t{7}); }, "/Box/Game/getSoftwaresList",
         {{"token", token}}, "OnAcceleratorListLoaded",
         [](const PostedCall& call) {
             // The start value comes back as the second value, beside the payload in the first. A
             // refused list uses the two places differently, as the test of slides and
             // accelerators shows.
             EXPECT_EQ(call.second, 7);
             auto boosters = ReadRecordList<AcceleratorInfo>(Payload(*call.narrow));
             ASSERT_EQ(boosters.size(), 4u);
             // Checks order and type together: the entry at index 0 has type 1, the one at index 3
             // has type 4.
             for (int i = 0; i < 4; ++i) EXPECT_EQ(boosters[i].type, i + 1);
             EXPECT_EQ(boosters[3].regeditUninstall.empty(), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls pile up in the window, so they are emptied before the start; otherwise Only()
        // would meet those of the case before.
        wnd->calls.clear();
        c.start();
        PostedCall call = Only();
        // These two have to be ASSERTs. The check reads the posted objects as the types that
        // belong to the expected handler and dereferences call.narrow, so it must not run on
        // another handler's call or on one without an answer.
        ASSERT_EQ(call.handler, c.handler);
        ASSERT_TRUE(call.narrow || call.secondObject);
        c.check(call);
        Json::Value request = Requests(c.path)[0];
        ExpectSigned(request);
        std::vector<Field> fields = Fields(request);
        // One more than listed, for ts: plugin labels list one field, so two are expected. The sum
        // is at least 1, which also makes back() and pop_back() below valid.
        ASSERT_EQ(fields.size(), c.fields.size() + 1);
        EXPECT_EQ(fields.back().first, "ts");
        fields.pop_back();
        EXPECT_EQ(fields, c.fields);
    }
}

TEST_F(CatalogueTest, FailuresCarryTheServiceMessageOrTheWorkersText) {
    CategoryInfo page = Page(L"1");
    struct Case {
        std::function<void()> start;
        const char* path;
        const char* handler;
        // The worker's own text, expected whenever the service gives no usable message: for an
        // answer that is not JSON and for a payload that cannot be deciphered. A refusal with a
        // message shows that message instead.
        std::wstring text;
        // False for a worker that is not tried with an undecipherable payload. Adding an own game
        // is the one such case, so it runs two of the three answers below.
        bool readsData;
    } cases[] = {
        {[&] { Run(&ThreadGetGamesPluginsList<TestWnd>, PluginListQuery{0, L"1", L"", L"", L""}); },
         "/Box/Game/getGamesPluginsList", "OnPluginListFailed", L"插件列表获取失败！", true},
        {[&] { Run(&ThreadGetGamesList<TestWnd>, GameListQuery{0, page, L"", L"", L""}); }, "/Box/Game/getGamesList",
         "OnGameListFailed", L"游戏列表获取失败！", true},
        {[&] { Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{1}); }, "/Box/Game/getGamesCategory", "OnGameCategoriesFailed",
         L"游戏分类列表获取失败！", true},
        {[&] { Run(&ThreadSearchGamesCategory<TestWnd>, std::wstring(L"魔兽")); },
         "/Box/Game/searchGamesCategory", "OnGameCategoriesFailed", L"游戏分类列表搜索失败！", true},
        {[&] { Run(&ThreadGetGamesLink<TestWnd>, WideText{L"1"}); }, "/Box/Game/getGamesLink",
         "OnGamesLinkFailed", L"游戏跳转链接接口获取失败！", true},
        {[&] { Run(&ThreadGetGamesPluginsLabels<TestWnd>, WideText{L"1"}); }, "/Box/Game/getGamesPluginsLabels",
         "OnPluginLabelsFailed", L"插件标签列表获取失败！", true},
        {[&] { Run(&ThreadGetGamesLabels<TestWnd>, CategoryLabelEntry{page, L"1"}); }, "/Box/Game/getGamesLabels",
         "OnGameLabelsFailed", L"游戏标签列表获取失败！", true},
        {[&] { Run(&ThreadGetGamesCategoryDetails<TestWnd>, WideText{L"1"}); },
         "/Box/Game/getGamesCategoryDetails", "OnCategoryDetailsFailed", L"游戏分类详情获取失败！", true},
        {[&] { Run(&ThreadGetGamesDetails<TestWnd>, NameId{L"12", 0}); }, "/Box/Game/getGamesDetails",
         "OnGameDetailsFailed", L"游戏详情获取失败！", true},
        // Whichever window asked, its failures go to the main window.
        {[&] { Run(&ThreadGetGamesPluginsDetails<TestWnd, TestPackWnd>, DetailsOf(L"101", 1)); },
         "/Box/Game/getGamesPluginsDetails", "OnPluginDetailsFailed", L"游戏插件详情获取失败！", true},
        {[&] { Run(&ThreadOwnerGames<TestWnd>); }, "/Box/Game/ownerGamesCategory", "OnOwnerGamesFailed",
         L"我的游戏分类列表获取失败！", true},
        {[&] { Run(&ThreadAddOwnerGame<TestWnd>, Page(L"7")); }, "/Box/Game/addOwnerGamesCategory",
         "OnAddOwnerGameFailed", L"添加我的游戏分类列表失败！", false},
        {[&] { Run(&ThreadGetSlides<TestWnd>, intptr_t{3}); }, "/Box/Slide/getSlides", "OnSlidesFailed",
         L"我的服务器广告列表获取失败！", true},
    };
    // Lives through the whole loop so that a pack window is there when the plugin details case
    // runs with target 1, the target that sends a successful answer to it. Only then does the
    // check for no pack calls at the end prove anything.
    TestPackWnd pack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Built anew for every case because two of the three expected texts are the case's own.
        struct Answer {
            const char* kind;
            Json::Value fault;
            std::wstring text;
        } answers[] = {
            {"envelope", Refused(10020, "服务维护中"), L"服务维护中"},
            {"nonjson", Json::Value(), c.text},
            {"envelope", RawData("%%%"), c.text},  // a payload that cannot be deciphered
        };
        for (const Answer& a : answers) {
            // The undecipherable payload is recognised by its raw_data member. For the non-JSON
            // answer the fault is a null value, which has no members, so that answer is never
            // skipped.
            if (a.fault.isMember("raw_data") && !c.readsData) continue;
            SCOPED_TRACE(a.kind);
            standin().Reset();
            SignIn("20001");
            wnd->calls.clear();
            testsupport::WriteFile(tmp / "log.txt", "");
            standin().InjectFault(c.path, a.kind, a.fault);
            c.start();
            PostedCall call = Only();
            EXPECT_EQ(call.handler, c.handler);
            EXPECT_EQ(call.text, a.text);
            // The slides' failures carry the start value, like their success.
            EXPECT_EQ(call.first, std::string(c.handler) == "OnSlidesFailed" ? 3 : 0);
            // True for the first answer alone. A refusal is an ordinary reply and must leave the
            // log empty, while the two answers that cannot be read must leave something in it. The
            // comparison with 10001 keeps an envelope carrying that code from counting as a
            // refusal.
            const bool refused = a.fault.isMember("code") && a.fault["code"] != 10001;
            EXPECT_EQ(LogText().empty(), refused) << LogText();
        }
    }
    // Each round found its failure among the main window's calls; this adds that the pack window
    // was not told as well.
    EXPECT_TRUE(pack.calls.empty());
}

TEST_F(CatalogueTest, CategoriesComeWithLabelGroupsPointingIntoTheList) {
    Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{5});
    PostedCall call = Only();
    ASSERT_EQ(call.handler, "OnGameCategoriesLoaded");
    // Both references look into the objects posted with this call. They are used only up to the
    // label groups below, before the window's calls are cleared and call is assigned anew.
    const CategoryList& list = *call.First<CategoryList>();
    const CategoryLabels& labels = *call.Second<CategoryLabels>();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[4].name, L"幻兽帕鲁");
    EXPECT_EQ(list[0].server, L"怀旧服");
    EXPECT_NE(list[0].big_icon.find("/files/pictures/"), std::string::npos);
    EXPECT_TRUE(list[0].big_icon_path.empty());  // the picture workers' to fill
    // The start value, 5, comes back here. The flag tells the full list from a search: false here,
    // true in the search test, though both arrive at the same handler.
    EXPECT_EQ(labels.request, 5);
    EXPECT_FALSE(labels.flag);
    ASSERT_EQ(labels.groups.size(), 5u);
    EXPECT_EQ(labels.groups[0].label, L"热门游戏");
    ASSERT_EQ(labels.groups[0].categories.size(), 5u);
    // Compares addresses, not ids: the second entry of the first group must be the third element
    // of the posted list itself. A copy with the same id would fail. Whoever keeps the groups has
    // to keep the list alive and unmoved with them.
    EXPECT_EQ(labels.groups[0].categories[1], &list[2]);
    // "开放世界" names a category that is not in the list: left out.
    EXPECT_EQ(labels.groups[4].categories.size(), 2u);
    EXPECT_EQ(Fields(Requests("/Box/Game/getGamesCategoryLabels")[0]).size(), 1u);  // ts only

    // Without labels the list still comes, after the labels' own failure call.
    wnd->calls.clear();
    AnswerWith("/Box/Game/getGamesCategoryLabels", Refused(10020, "标签维护中"));
    Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{0});
    // The order matters: the labels' failure is posted before the list, so a window that handles
    // it still gets the categories afterwards.
    ASSERT_EQ(wnd->calls.size(), 2u);
    EXPECT_EQ(wnd->calls[0].handler, "OnCategoryLabelsFailed");
    // Here the service's own message, 标签维护中, is not passed on. The labels' failure has a fixed
    // text, unlike the refusals in the failure test above.
    EXPECT_EQ(wnd->calls[0].text, std::wstring(L"游戏分类标签列表获取失败"));
    EXPECT_EQ(wnd->calls[1].handler, "OnGameCategoriesLoaded");
    EXPECT_TRUE(wnd->calls[1].Second<CategoryLabels>()->groups.empty());

    // Elements that are not objects are left out, in the list and in the groups.
    wnd->calls.clear();
    standin().SetData(Switches({"non_objects"}));
    Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{0});
    call = Only();
    // The same counts as in the plain run, 10 categories and 5 groups with 5 entries in the first,
    // so a foreign element is dropped and does not become a blank record.
    EXPECT_EQ(call.First<CategoryList>()->size(), 10u);
    EXPECT_EQ(call.Second<CategoryLabels>()->groups.size(), 5u);
    EXPECT_EQ(call.Second<CategoryLabels>()->groups[0].categories.size(), 5u);

    // No category at all: nothing to show, nothing posted; a payload that is
    // not a list of categories is reported.
    wnd->calls.clear();
    AnswerWith("/Box/Game/getGamesCategory", Accepted(Json::Value(Json::arrayValue)));
    Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{0});
    // An accepted but empty list reaches neither the success nor the failure handler, so a window
    // that waits for this worker hears nothing at all.
    EXPECT_TRUE(wnd->calls.empty());
    // An empty payload counts as a failure for the full list, while the search below takes the
    // same payload as a result without hits.
    for (const Json::Value& envelope : {Accepted("<html/>"), RawData("")}) {
        AnswerWith("/Box/Game/getGamesCategory", envelope);
        Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{0});
        EXPECT_EQ(Only().text, std::wstring(L"游戏分类列表获取失败！"));
        wnd->calls.clear();
    }
}

TEST_F(CatalogueTest, SearchFindsCategoriesWithoutLabels) {
    Run(&ThreadSearchGamesCategory<TestWnd>, std::wstring(L"魔兽"));
    PostedCall call = Only();
    EXPECT_EQ(Ids(*call.First<CategoryList>(), &CategoryInfo::category_id),
              (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_TRUE(call.Second<CategoryLabels>()->flag);
    // A search is started with a text and has no start value to give back, so request is 0 and the
    // flag is what marks the result.
    EXPECT_EQ(call.Second<CategoryLabels>()->request, 0);
    EXPECT_EQ(Fields(Requests("/Box/Game/searchGamesCategory")[0])[0], (Field{"keywords", "魔兽"}));
    // The search leaves the labels alone: no request for them is made, so no label failure can
    // come before its result either.
    EXPECT_EQ(Requests("/Box/Game/getGamesCategoryLabels").size(), 0u);

    // Nothing found, or an empty payload: an empty result, still posted.
    for (const Json::Value& envelope : {Accepted(Json::Value(Json::arrayValue)), RawData("")}) {
        // Finding nothing is posted, unlike an empty full list, because the window has to replace
        // what it showed before the search.
        wnd->calls.clear();
        AnswerWith("/Box/Game/searchGamesCategory", envelope);
        Run(&ThreadSearchGamesCategory<TestWnd>, std::wstring(L"不存在的游戏"));
        call = Only();
        EXPECT_EQ(call.handler, "OnGameCategoriesLoaded");
        EXPECT_TRUE(call.First<CategoryList>()->empty());
        EXPECT_TRUE(call.Second<CategoryLabels>()->flag);
    }
}

// The list workers read the payload into records themselves; the window
// tells no payload from one that is not JSON.
TEST_F(CatalogueTest, ListWorkersHandOnNoPayloadAnUnreadableOneOrTheRecords) {
    using State = ListAnswer<GameInfo>::State;
    // One envelope per outcome. An empty payload is Empty, cut-off JSON is Unreadable, and
    // whatever parses is Read, even an object that holds no records. In the last case the 7
    // between two objects is dropped, so three elements give 2 records.
    struct Case {
        Json::Value envelope;
        State state;
        // Compared with the games' records; for the plugins the state and the category of the
        // records are checked.
        size_t records;
    } cases[] = {{RawData(""), State::Empty, 0},
                 {Accepted("[{\"game_id\":"), State::Unreadable, 0},
                 {Accepted(Json::Value(Json::objectValue)), State::Read, 0},
                 {Accepted(Json::Value(
                      R"([{"game_id":"9","file_url_type":"0"},7,{"game_id":"10","file_url_type":"0"}])")),
                  State::Read, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        standin().Reset();
        SignIn("20001");
        wnd->calls.clear();
        // Both workers get the same envelope, so a difference in their states can come only from
        // the workers. The games worker runs first, which makes its call number 0 and the plugins'
        // number 1 below.
        AnswerWith("/Box/Game/getGamesList", c.envelope);
        AnswerWith("/Box/Game/getGamesPluginsList", c.envelope);
        Run(&ThreadGetGamesList<TestWnd>, GameListQuery{0, Page(L"3"), L"", L"", L""});
        Run(&ThreadGetGamesPluginsList<TestWnd>, PluginListQuery{0, L"4", L"", L"", L""});
        ASSERT_EQ(wnd->calls.size(), 2u);
        const auto* games = wnd->calls[0].Second<ListAnswer<GameInfo>>();
        const auto* plugins = wnd->calls[1].Second<ListAnswer<PluginInfo>>();
        EXPECT_EQ(games->state, c.state);
        EXPECT_EQ(games->records.size(), c.records);
        // State is nested in the ListAnswer template, so the plugins' State and the games' State
        // are different types that do not compare directly. The casts rely on both coming from the
        // same template and numbering their values alike.
        EXPECT_EQ(static_cast<int>(plugins->state), static_cast<int>(c.state));
        // The payload has no category_id, so the 4 can come only from the query: the worker stamps
        // the category asked for on every record it reads.
        for (const PluginInfo& p : plugins->records) EXPECT_EQ(p.category_id, L"4");
    }
}

TEST_F(CatalogueTest, SlidesAndAccelerators) {
    Run(&ThreadGetSlides<TestWnd>, intptr_t{1});
    PostedCall call = Only();
    ASSERT_EQ(call.handler, "OnSlidesLoaded");
    // On success the slides are the first value and the start value the second. On failure the
    // start value moves to the first place, as the failure test checks with 3.
    EXPECT_EQ(call.second, 1);
    const SlideList& slides = *call.First<SlideList>();
    ASSERT_EQ(slides.size(), 3u);
    EXPECT_EQ(slides[0].title, L"我的服务器 · 专属开服");
    EXPECT_NE(slides[0].image.find("/files/pictures/"), std::string::npos);
    EXPECT_EQ(slides[1].item_id, L"5");
    EXPECT_EQ(Fields(Requests("/Box/Slide/getSlides")[0]).size(), 1u);  // ts only

    // A payload that is empty or not JSON is a home page without slides;
    // elements that are not objects are left out.
    struct Case {
        Json::Value envelope;
        size_t slides;
    } cases[] = {{Accepted("不是JSON"), 0}, {RawData(""), 0}, {Json::Value(), 3}};
    for (const Case& c : cases) {
        wnd->calls.clear();
        // No sign-in follows the reset, unlike in the loops over workers that send a token: the
        // slides request carries nothing but ts.
        standin().Reset();
        if (c.envelope.isNull())
            standin().SetData(Switches({"non_objects"}));
        else
            AnswerWith("/Box/Slide/getSlides", c.envelope);
        Run(&ThreadGetSlides<TestWnd>, intptr_t{1});
        call = Only();
        EXPECT_EQ(call.handler, "OnSlidesLoaded");
        EXPECT_EQ(call.First<SlideList>()->size(), c.slides);
    }

    // A refused accelerator list goes to the list's own handler as (0, message).
    wnd->calls.clear();
    AnswerWith("/Box/Game/getSoftwaresList", Refused(10012, "登录已过期"));
    Run(&ThreadGetSoftwaresList<TestWnd>, intptr_t{1});
    call = Only();
    EXPECT_EQ(call.handler, "OnAcceleratorListLoaded");
    // The worker was started with 1, yet 0 comes back: on a refusal the start value is not
    // returned. With one handler for both outcomes, the window tells them apart by this empty
    // first value.
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.text, std::wstring(L"登录已过期"));
}

TEST_F(CatalogueTest, CategoryDetailsWithTheirBannerPictures) {
    Run(&ThreadGetGamesCategoryDetails<TestWnd>, WideText{L"3"});
    PostedCall call = Only();
    ASSERT_EQ(call.handler, "OnCategoryDetailsLoaded");
    const CategoryDetails& details = *call.First<CategoryDetails>();
    EXPECT_EQ(details.category_id, L"3");
    EXPECT_EQ(details.notice, L"台服本体需先安装 Nexon 启动器");
    // Guards the indexing below, which reaches the third banner.
    ASSERT_EQ(details.slide_images.size(), 3u);
    EXPECT_NE(details.slide_images[2].target_url.find("ad=3-2"), std::string::npos);
    // The banners arrive with their addresses but without a local file; a window must not take
    // image_path as filled when this call comes.
    EXPECT_TRUE(details.slide_images[0].image_path.empty());
    EXPECT_EQ(Fields(Requests("/Box/Game/getGamesCategoryDetails")[0])[0], (Field{"category_id", "3"}));

    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* handler;
        // Compared only when the details load; the 0 of the failing cases is never looked at.
        size_t slides;
    } cases[] = {
        {"no banner", [] {}, "OnCategoryDetailsLoaded", 0},
        {"banner entries that are not objects", [] { standin().SetData(Switches({"non_objects"})); },
         "OnCategoryDetailsLoaded", 3},
        {"details not an object",
         [] { AnswerWith("/Box/Game/getGamesCategoryDetails", Accepted(Json::Value(Json::arrayValue))); },
         "OnCategoryDetailsFailed", 0},
        {"details not JSON", [] { AnswerWith("/Box/Game/getGamesCategoryDetails", Accepted("{")); },
         "OnCategoryDetailsFailed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        wnd->calls.clear();
        c.prepare();
        // The case's name picks the page: "no banner" asks for category 9, the others for 3.
        // Renaming that case would send 3 and find banners where none are expected.
        Run(&ThreadGetGamesCategoryDetails<TestWnd>, WideText{std::string(c.name) == "no banner" ? L"9" : L"3"});
        call = Only();
        EXPECT_EQ(call.handler, c.handler);
        if (call.handler == "OnCategoryDetailsLoaded") {
            EXPECT_EQ(call.First<CategoryDetails>()->slide_images.size(), c.slides);
        } else {
            EXPECT_EQ(call.text, std::wstring(L"游戏分类详情获取失败！"));
        }
    }
}

TEST_F(CatalogueTest, PluginDetailsGoToTheWindowTheQueryNames) {
    TestPackWnd pack;
    // The second window type is what makes target 1 deliverable. The answer goes to the pack
    // window alone; a failure of the same query would go to the main window.
    Run(&ThreadGetGamesPluginsDetails<TestWnd, TestPackWnd>, DetailsOf(L"102", 1));
    EXPECT_TRUE(wnd->calls.empty());
    ASSERT_EQ(pack.calls.size(), 1u);
    EXPECT_EQ(pack.calls[0].handler, "OnPluginDetailsLoaded");
    EXPECT_EQ(pack.calls[0].First<PluginDetailsQuery>()->plugins_id, L"102");

    // Another target, or the pack window's target in a program without one.
    Run(&ThreadGetGamesPluginsDetails<TestWnd, TestPackWnd>, DetailsOf(L"102", 2));
    Run(&ThreadGetGamesPluginsDetails<TestWnd>, DetailsOf(L"102", 1));
    EXPECT_TRUE(wnd->calls.empty());
    EXPECT_EQ(pack.calls.size(), 1u);
    // Three runs, three requests: the service is asked even when no window takes the answer, and
    // the result is then dropped without any call or failure.
    EXPECT_EQ(Requests("/Box/Game/getGamesPluginsDetails").size(), 3u);
}

TEST_F(CatalogueTest, EachUserHasOwnGames) {
    // Clears the window's calls on every use, so whatever is needed from an earlier call has to be
    // read or copied first. The ids are returned as copies and outlast the answer they came from.
    auto ownIds = [&] {
        wnd->calls.clear();
        Run(&ThreadOwnerGames<TestWnd>);
        return Ids(ReadRecordList<CategoryInfo>(Payload(*Only().narrow)), &CategoryInfo::category_id);
    };
    EXPECT_EQ(ownIds(), (std::vector<std::wstring>{L"1", L"3", L"5"}));

    // Added: posted with its five pictures in the cache, and first in the list.
    CategoryInfo seven = Page(L"7");
    // Page(L"7") has just an id. The full record, with its name and picture addresses, is taken
    // from the category list; the assignment copies it, so it outlives the clearing of the calls
    // before the add.
    Run(&ThreadGetGamesCategory<TestWnd>, intptr_t{0});
    for (const CategoryInfo& c : *wnd->calls.back().First<CategoryList>())
        if (c.category_id == L"7") seven = c;
    wnd->calls.clear();
    Run(&ThreadAddOwnerGame<TestWnd>, seven);
    PostedCall added = Only();
    ASSERT_EQ(added.handler, "OnOwnerGameAdded");
    const CategoryInfo& record = *added.First<CategoryInfo>();
    EXPECT_EQ(record.name, L"云梦仙途");
    for (const std::wstring* path :
         {&record.icon_path, &record.big_icon_path, &record.slide_path, &record.logo_path, &record.bg_path}) {
        // rfind with position 0 can match only at the very start, so a result of 0 means the path
        // begins with the cache folder. The check that the file exists shows that the pictures
        // were there before the call was posted.
        EXPECT_EQ(platform::ToUtf8(*path).rfind(CacheDir() + "/", 0), 0u) << platform::ToUtf8(*path);
        EXPECT_TRUE(FileExists(*path));
    }
    EXPECT_EQ(Fields(Requests("/Box/Game/addOwnerGamesCategory")[0])[0], (Field{"category_id", "7"}));
    EXPECT_EQ(ownIds(), (std::vector<std::wstring>{L"7", L"1", L"3", L"5"}));

    SignIn("20002");
    // The game added for 20001 does not show up for 20002, whose list holds its own single entry.
    EXPECT_EQ(ownIds(), (std::vector<std::wstring>{L"4"}));

    // Pictures whose names are no digests get their defaults, unfetched.
    wnd->calls.clear();
    // Adding game 7 has already fetched pictures, so the count is taken here and compared at the
    // end; a bare zero would not do.
    size_t fetched = PictureRequests();
    CategoryInfo plain = Page(L"8");
    // The five pictures cover three ways of having no digest: a name that is not one (icon), an
    // address that ends at the slash (below), and no address at all for slide, logo and
    // background. Each must get the default of its own kind.
    plain.icon = standin().Url("/files/pictures/icon");
    plain.big_icon = standin().Url("/files/pictures/");
    Run(&ThreadAddOwnerGame<TestWnd>, plain);
    const CategoryInfo& defaults = *Only().First<CategoryInfo>();
    EXPECT_EQ(defaults.icon_path, CData::DefaultCategoryIconImage());
    EXPECT_EQ(defaults.big_icon_path, CData::DefaultCategoryBigIconImage());
    EXPECT_EQ(defaults.slide_path, CData::DefaultCategorySlideImage());
    EXPECT_EQ(defaults.logo_path, CData::DefaultCategoryLogoImage());
    EXPECT_EQ(defaults.bg_path, CData::DefaultCategoryBgImage());
    EXPECT_EQ(PictureRequests(), fetched);
}

TEST_F(CatalogueTest, AnExpiredLoginSignsOutAfterTheFailure) {
    // Not every refusal about a login ends the session: 10011, 10013 and 10016 bring a second
    // call, OnSessionExpired, while 10015 and 10010 stop at the failure. Both workers for own
    // games must draw the line in the same place.
    struct Case {
        int code;
        bool signsOut;
    } cases[] = {{10011, true}, {10013, true}, {10016, true}, {10015, false}, {10010, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (const char* path : {"/Box/Game/ownerGamesCategory", "/Box/Game/addOwnerGamesCategory"}) {
            wnd->calls.clear();
            AnswerWith(path, Refused(c.code, "登录状态"));
            if (std::string(path) == "/Box/Game/ownerGamesCategory")
                Run(&ThreadOwnerGames<TestWnd>);
            else
                Run(&ThreadAddOwnerGame<TestWnd>, Page(L"2"));
            // The exact count proves both directions: no sign-out call after 10015 or 10010, and
            // exactly one after the others. It also guards the indexing below.
            ASSERT_EQ(wnd->calls.size(), c.signsOut ? 2u : 1u);
            EXPECT_EQ(wnd->calls[0].text, std::wstring(L"登录状态"));
            if (c.signsOut) {
                EXPECT_EQ(wnd->calls[1].handler, "OnSessionExpired");
            }
        }
    }
    // Without a session the stand-in itself says so.
    wnd->calls.clear();
    g_Data.SetToken("");
    Run(&ThreadOwnerGames<TestWnd>);
    // The same pair as for the expired codes: the worker's failure first, then OnSessionExpired.
    ASSERT_EQ(wnd->calls.size(), 2u);
    EXPECT_EQ(wnd->calls[1].handler, "OnSessionExpired");
}

} // namespace
} // namespace apitest
