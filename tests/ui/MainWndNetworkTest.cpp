// A client without the network: what failed says so, the window stays
// usable, and what failed is asked again by itself once the network is back
// (the start-up chain from its step, the lists of the open page, each as
// the user asked for it). The network's failure is posted as its workers
// post it, while the service holds the call it answers.
#include <gio/gio.h>

#include <filesystem>

#include "RoutesTestSupport.h"
#include "api/ThreadFunc.h"
#include "ui/MainWndTestSupport.h"

using namespace mainwndtest;

namespace {

std::unique_ptr<std::wstring> NetworkFailure() {
    return std::make_unique<std::wstring>(std::wstring(threadfunc::kNetworkFailedText) +
                                          L"\n无法连接服务器 127.0.0.1:9（连接被拒绝或无法到达）");
}

class MainWndNetwork : public ShownMainWndTest {
protected:
    size_t Asked(const std::string& path) { return standin().RequestsTo(path).size(); }
    void Click(const wchar_t* name) {
        CControlUI* sender = wnd->m_pm.FindControl(name);
        ASSERT_NE(sender, nullptr) << platform::ToUtf8(name);
        wnd->m_pm.SendNotify(sender, L"click", 0, 0);
    }
};

// The game page of a stand-in category, shown.
class MainWndNetworkRequests : public routestest::RoutesTest {
protected:
    void SetUp() override {
        RoutesTest::SetUp();
        if (IsSkipped()) return;
        OpenServicePage(L"3");  // games 12 to 14, add-ons of the page, labels
    }
    // The games the game list shows, by id.
    std::vector<std::wstring> GameRows() {
        std::vector<std::wstring> ids;
        for (int i = 0; i < List(L"game_list")->GetCount(); ++i) ids.push_back(List(L"game_list")->GetItemAt(i)->GetUserData());
        return ids;
    }
};

} // namespace

TEST_F(MainWndNetwork, AStartUpStepWithoutTheNetworkSaysSoAndTheChainGoesOnFromItByItself) {
    using Handler = void (CMainWnd::*)(intptr_t, std::unique_ptr<std::wstring>);
    struct Case {
        const char* path;
        Handler failed;
        bool firstRun;
        std::wstring title;
    } cases[] = {
        {"/Box/Server/installReport", &CMainWnd::OnInstallReportFailed, true, L"安装上报执行失败"},
        {"/Box/Version/checkVersion", &CMainWnd::OnCheckVersionFailed, false, L"检查更新失败"},
        // Without the network the configuration no longer ends the client.
        {"/Box/Config/getConfig", &CMainWnd::OnConfigFailed, false, L"初始化失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StartAfresh(!c.firstRun);
        // The step's first call never comes back; the network's failure
        // stands for it.
        standin().InjectFault(c.path, "hold");
        wnd->networkBoxMs = 20000;
        Open();
        ASSERT_TRUE(uitest::PumpUntil([&] { return Asked(c.path) == 1; }, 60000));
        wnd->PostMsg(c.failed, intptr_t{0}, NetworkFailure());
        // The box stays up, modal, until the step's next call is answered:
        // nobody clicks.
        ASSERT_TRUE(WaitForLogins(1, 20000));
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].title, c.title);
        EXPECT_EQ(wnd->boxes[0].text, L"网络连接失败，请检查网络后重试\n无法连接服务器 127.0.0.1:9（连接被拒绝或无法到达）");
        EXPECT_FALSE(wnd->networkBoxUp) << "the box went once the service answered";
        EXPECT_EQ(Asked(c.path), 2u);
        EXPECT_FALSE(wnd->IsClosed());
        EXPECT_EQ(wnd->networkRetry.Waiting(), 0u);
        if (c.firstRun) {
            EXPECT_NE(SetupIni().find("reported=1"), std::string::npos);
        }
    }
}

TEST_F(MainWndNetwork, ListsThatFailedForTheNetworkAreAskedAgainUnderOneBox) {
    using Handler = void (CMainWnd::*)(intptr_t, std::unique_ptr<std::wstring>);
    struct Case {
        Handler failed;
        std::wstring title;
        const char* askedAgain;
    } cases[] = {
        {&CMainWnd::OnGameCategoriesFailed, L"游戏分类列表获取失败", "/Box/Game/getGamesCategory"},
        {&CMainWnd::OnCategoryLabelsFailed, L"游戏分类列表标签获取失败", "/Box/Game/getGamesCategory"},
        {&CMainWnd::OnOwnerGamesFailed, L"我的游戏列表获取失败", "/Box/Game/ownerGamesCategory"},
        {&CMainWnd::OnAcceleratorListFailed, L"加速器列表获取失败", "/Box/Game/getSoftwaresList"},
    };
    SignIn();
    OpenSignedIn();
    wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return wnd->FindAs<CContainerUI>(L"all_game_tilelayout")->GetCount() > 0 && wnd->threads.RunningCount() == 0;
    }, 60000));
    wnd->boxes.clear();
    wnd->networkBoxMs = 0;  // clicked away at once: the calls wait all the same
    for (const Case& c : cases) {
        SCOPED_TRACE(c.askedAgain);
        const size_t before = Asked(c.askedAgain);
        wnd->PostMsg(c.failed, intptr_t{0}, NetworkFailure());
        ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->boxes.empty(); }));
        // The same list failing again before the service answers says nothing more.
        wnd->PostMsg(c.failed, intptr_t{0}, NetworkFailure());
        uitest::Pump(50);
        EXPECT_EQ(wnd->BoxTitles(), std::vector<std::wstring>{c.title});
        EXPECT_EQ(wnd->networkRetry.Waiting(), 1u);
        ASSERT_TRUE(uitest::PumpUntil([&] { return Asked(c.askedAgain) == before + 1; }, 60000));
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->threads.RunningCount() == 0; }, 60000));
        EXPECT_EQ(wnd->networkRetry.Waiting(), 0u);
        wnd->boxes.clear();
        wnd->networkRetry.Clear();  // short pauses again for the next case
    }

    // Several lists failing together: one box while it is up, every list asked again.
    wnd->networkBoxMs = 20000;
    const size_t categories = Asked("/Box/Game/getGamesCategory");
    const size_t applications = Asked("/Box/Game/getSoftwaresList");
    wnd->PostMsg(&CMainWnd::OnGameCategoriesFailed, intptr_t{0}, NetworkFailure());
    wnd->PostMsg(&CMainWnd::OnAcceleratorListFailed, intptr_t{0}, NetworkFailure());
    ASSERT_TRUE(uitest::PumpUntil([&] { return Asked("/Box/Game/getSoftwaresList") > applications; }, 60000));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->networkBoxUp; }, 60000));
    EXPECT_EQ(wnd->BoxTitles(), std::vector<std::wstring>{L"游戏分类列表获取失败"});
    EXPECT_EQ(Asked("/Box/Game/getGamesCategory"), categories + 1);
}

TEST_F(MainWndNetwork, AFailureOfAnotherKindIsShownAsBeforeAndNothingWaits) {
    SignIn();
    OpenSignedIn();
    wnd->PostMsg(&CMainWnd::OnGameCategoriesFailed, intptr_t{0},
                 std::make_unique<std::wstring>(L"游戏分类列表获取失败！\n服务器返回 HTTP 500，请稍后重试"));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->boxes.empty(); }));
    EXPECT_EQ(wnd->boxes[0].text, L"游戏分类列表获取失败！\n服务器返回 HTTP 500，请稍后重试");
    EXPECT_EQ(wnd->networkRetry.Waiting(), 0u);
}

// The game library's "刷新" asks for its categories again, as the other
// pages' do for their lists.
TEST_F(MainWndNetwork, TheGameLibrarysRefreshAsksForItsCategoriesAgain) {
    SignIn();
    OpenSignedIn();
    CControlUI* refresh = Find(L"flush_home_btn");
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->IsVisible());
    EXPECT_EQ(refresh->GetToolTip(), L"刷新");
    const size_t before = Asked("/Box/Game/getGamesCategory");
    Click(L"flush_home_btn");
    ASSERT_TRUE(uitest::PumpUntil([&] { return Asked("/Box/Game/getGamesCategory") == before + 1; }, 60000));
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return wnd->FindAs<CContainerUI>(L"all_game_tilelayout")->GetCount() > 0; }, 60000));
}

// A new user starts with empty search boxes, and nothing of the last
// user's lists is asked again for them.
TEST_F(MainWndNetwork, ASignOutEmptiesTheSearchBoxesAndForgetsTheWaitingCalls) {
    SignIn();
    OpenSignedIn();
    const wchar_t* const boxes[] = {L"search_key", L"search_game_key", L"search_plugin_key", L"search_localplugin_key"};
    for (const wchar_t* name : boxes) Find(name)->SetText(L"魔兽");
    wnd->networkRetry.Add("owner-games", [] {});
    wnd->Logout();
    EXPECT_EQ(wnd->logins, 2);
    for (const wchar_t* name : boxes) EXPECT_EQ(Find(name)->GetText(), L"") << platform::ToUtf8(name);
    EXPECT_EQ(wnd->networkRetry.Waiting(), 0u);
}

// A list that failed because the network was down is asked again as the
// user asked for it: the home page's search with its words, the game page's
// lists with their label, order and search. GIO's network monitor says that
// the network is back.
TEST_F(MainWndNetworkRequests, AListThatFailedForTheNetworkIsAskedAgainAsItWasAsked) {
    auto option = [&](const wchar_t* column, int index) { return List(column)->GetItemAt(index); };
    struct Case {
        const char* what;
        std::function<void()> ask;  // what the user does
        std::string path;
        std::map<std::string, std::string> fields;
        void (CMainWnd::*failed)(intptr_t, std::unique_ptr<std::wstring>);
    } cases[] = {
        {"a game label", [&] { Send(option(L"game_category_list", 1)); }, "/Box/Game/getGamesList",
         {{"category_id", "3"}, {"label", "本体"}}, &CMainWnd::OnGameListFailed},
        {"the games searched",
         [&] {
             Find(L"search_game_key")->SetText(L"启动器");
             Send(L"search_lable_game_btn");
         },
         "/Box/Game/getGamesList", {{"category_id", "3"}, {"label", ""}}, &CMainWnd::OnGameListFailed},
        {"an add-on order",
         [&] {
             wnd->FindAs<CComboUI>(L"plugin_download_sort")->SelectItem(2, false);
             Send(L"plugin_download_sort", L"itemselect");
         },
         "/Box/Game/getGamesPluginsList", {{"category_id", "3"}, {"sort_type", "2"}}, &CMainWnd::OnPluginListFailed},
        {"an add-on label", [&] { Send(option(L"plugin_category_list", 2)); }, "/Box/Game/getGamesPluginsList",
         {{"category_id", "3"}, {"label", "汉化"}}, &CMainWnd::OnPluginListFailed},
        // Last: its answer replaces the home page's tiles.
        {"the home page's search",
         [&] {
             Find(L"search_key")->SetText(L"星海");
             Send(L"search_game_btn");
         },
         "/Box/Game/searchGamesCategory", {{"keywords", "星海"}}, &CMainWnd::OnGameCategoriesFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settle();
        const size_t before = Count(c.path);
        const size_t allCategories = Count("/Box/Game/getGamesCategory");
        standin().InjectFault(c.path, "hold");
        c.ask();
        // Held, the request is recorded without its fields until it is answered.
        ASSERT_TRUE(uitest::PumpUntil([&] { return Count(c.path) == before + 1; }));
        wnd->PostMsg(c.failed, intptr_t{0}, NetworkFailure());
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->networkRetry.Waiting() == 1; }));
        g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
        EXPECT_TRUE(Sent(c.path, before + 1, c.fields)) << "the same request again";
        standin().Release(c.path);
        Settle();
        EXPECT_EQ(Count("/Box/Game/getGamesCategory"), allCategories) << "no other list instead";
        if (c.path == "/Box/Game/getGamesList" && c.fields.at("label").empty()) {
            EXPECT_EQ(GameRows(), std::vector<std::wstring>{L"13"}) << "the games found, not every game of the page";
        }
    }
}
