// The main window's shell: layout and first showing, caption, system
// commands, closing with and without a tray, the tray entries, quitting with
// running transfers, pop-up menu
// placement, the busy checks and the raise asked for by a second start.
#include <cstdlib>
#include <thread>

#include "platform/ShowRequestListener.h"
#include "support/FakeBus.h"
#include "support/FakeTrayWatcher.h"
#include "ui/MainWndTestSupport.h"

using namespace mainwndtest;

namespace {

using MainWndShell = ShownMainWndTest;

} // namespace

TEST_F(MainWndTest, BusyChecksFollowTheLastEntryOfTheirTrackers) {
    // No window needed: the trackers alone decide.
    auto list = std::make_shared<int>(0);
    struct Case {
        bool gameBusy, pluginBusy, tileBusy;
        bool page, game, plugin, tile;
    } cases[] = {
        {false, false, false, false, false, false, false},
        {true, false, false, true, true, false, false},
        {false, true, false, true, false, true, false},
        {false, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        wnd->gamePages = {ListPage{L"11", list, true}, ListPage{L"11", list, !c.gameBusy}};
        wnd->pluginPages = {ListPage{L"11", list, !c.pluginBusy}};
        wnd->tilePages = {ItemPage{nullptr, true}, ItemPage{nullptr, !c.tileBusy}};
        EXPECT_EQ(wnd->IsPageQueryBusy(), c.page);
        EXPECT_EQ(wnd->IsWaitBusy(CMainWnd::kWaitPage), c.page);
        EXPECT_EQ(wnd->IsWaitBusy(CMainWnd::kWaitGame), c.game);
        EXPECT_EQ(wnd->IsWaitBusy(CMainWnd::kWaitPlugin), c.plugin);
        EXPECT_EQ(wnd->IsWaitBusy(CMainWnd::kWaitTile), c.tile);
        EXPECT_FALSE(wnd->IsWaitBusy(12345));
    }
    // An entry that is not the last one does not count; an empty tracker is idle.
    wnd->gamePages = {ListPage{L"11", list, false}, ListPage{L"11", list, true}};
    wnd->pluginPages.clear();
    EXPECT_FALSE(wnd->IsPageQueryBusy());
    EXPECT_EQ(g_MainWnd, wnd.get());
}

TEST_F(MainWndShell, FirstShowingFillsTheVersionLabelsAndTheHomeView) {
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        standin().Reset();
        WriteSetupIni("[install]\nreported=1\nhomepage_style=" + std::to_string(style) + "\n");
        wnd = std::make_unique<TestMainWnd>();
        OpenSignedIn();
        EXPECT_EQ(Find(L"version_lab")->GetText(), L"2.2.2");
        EXPECT_EQ(Find(L"expand_version_lab")->GetText(), L"版本：2.2.2");
        EXPECT_EQ(Find(L"switch_gamelable_btn")->GetText(), style == 0 ? L"切换原版页面" : L"切换新版页面");
        EXPECT_EQ(Find(L"all_game_lable")->IsVisible(), style == 0);
        EXPECT_EQ(Find(L"all_game_tilelayout")->IsVisible(), style == 1);
        EXPECT_EQ(Find(L"small_nav_layout")->GetClass(), L"ContainerEx");
        EXPECT_EQ(Find(L"expand_nav_layout")->GetClass(), L"ContainerEx");
    }
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "main-window-signed-in");
}

TEST_F(MainWndShell, OnlyControlFreePartsOfTheCaptionBandDragTheWindow) {
    OpenSignedIn();
    struct Case {
        UiPoint pt;
        int expected;
    } cases[] = {
        {{700, 40}, HTCAPTION},                        // empty band
        {uitest::Center(Find(L"close_btn")), HTCLIENT},  // a button takes the press
        {uitest::Center(Find(L"min_btn")), HTCLIENT},
        {{700, 86}, HTCLIENT},                         // below the band
        {{700, 300}, HTCLIENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pt.x * 10000 + c.pt.y);
        EXPECT_EQ(wnd->OnNcHitTest(c.pt), c.expected);
    }
    EXPECT_TRUE(wnd->OnNcLButtonDblClk());  // never maximises
}

// The window on a desktop of its own: the test program's session bus with a
// status-notifier watcher the test puts there, with or without a tray host.
class MainWndTray : public ShownMainWndTest {
protected:
    static void SetUpTestSuite() {
        ShownMainWndTest::SetUpTestSuite();
        // The program's own bus when it has one: its session connection stays
        // with the bus it first found.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address && std::string(address).rfind("unix:", 0) == 0) {
            s_address = address;
        } else {
            static auto* bus = new testsupport::PrivateBus;  // for the program's whole life
            s_address = bus->Address();
        }
    }
    void SetUp() override {
        ShownMainWndTest::SetUp();
        if (IsSkipped()) return;
        if (s_address.empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
        sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", s_address);
    }
    // The desktop: no watcher, a watcher without a tray host, or one with.
    enum class Desktop { NoWatcher, NoHost, Tray };
    void UseDesktop(Desktop desktop) {
        watcher.reset();
        if (desktop == Desktop::NoWatcher) return;
        watcher.emplace(s_address, desktop == Desktop::Tray);
        ASSERT_TRUE(watcher->Ready());
    }
    // The caption's close button clicked, or the desktop's close (the window
    // manager's close button, Alt+F4).
    void CloseBy(bool button) {
        if (button) uitest::Click(wnd->GetHWND(), uitest::Center(Find(L"close_btn")));
        else gtk_window_close(GTK_WINDOW(wnd->GetHWND()));
        uitest::Pump(20);
    }

    static inline std::string s_address;
    std::optional<testsupport::FakeTrayWatcher> watcher;
};

TEST_F(MainWndTray, WithATrayHostClosingHidesAndTheTrayBringsTheWindowBack) {
    UseDesktop(Desktop::Tray);
    OpenSignedIn();
    RegisterDownload(5);
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "close button" : "desktop's close");
        CloseBy(button);
        EXPECT_FALSE(wnd->IsVisible());
        EXPECT_FALSE(wnd->IsClosed());
        EXPECT_TRUE(wnd->boxes.empty()) << "hiding asks nothing";
        if (button) wnd->OnTrayNotify(CTrayIcon::kIconId, 514);
        else wnd->OnTrayCommand(101);
        EXPECT_TRUE(wnd->IsVisible());
    }

    EXPECT_TRUE(wnd->OnSysCommand(SC_MAXIMIZE));
    EXPECT_TRUE(wnd->OnSysCommand(SC_KEYMENU));
    EXPECT_FALSE(wnd->IsMaximized());
    EXPECT_FALSE(wnd->OnSysCommand(SC_RESTORE));  // the default procedure's

    wnd->answers = {1};
    wnd->OnTrayCommand(100);
    EXPECT_TRUE(wnd->IsClosed());
    EXPECT_FALSE(wnd->tray.IsAdded());
}

// Without a tray a hidden window could not come back: closing quits, and asks
// first while transfers run.
TEST_F(MainWndTray, WithoutATrayHostClosingQuitsAskingFirstWhileTransfersRun) {
    struct Case {
        Desktop desktop;
        bool button;
    } cases[] = {
        {Desktop::NoWatcher, true},
        {Desktop::NoWatcher, false},
        {Desktop::NoHost, true},
        {Desktop::NoHost, false},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop == Desktop::NoHost ? "watcher without a host, " : "no watcher, ") +
                     (c.button ? "close button" : "desktop's close"));
        UseDesktop(c.desktop);
        standin().Reset();
        wnd = std::make_unique<TestMainWnd>();
        uikit::ResetQuit();
        OpenSignedIn();
        std::atomic<bool>* transfer = RegisterDownload(++id);

        wnd->answers = {2};  // "取消"
        CloseBy(c.button);
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].title, L"还有任务正在进行");
        EXPECT_EQ(wnd->boxes[0].text, L"退出程序将停止全部任务，确定退出吗？");
        EXPECT_EQ(wnd->boxes[0].type, 2);
        EXPECT_TRUE(wnd->IsVisible()) << "the window stays as it was";
        EXPECT_FALSE(wnd->IsClosed());
        EXPECT_TRUE(transfer->load());

        wnd->answers = {1};  // "确定"
        CloseBy(c.button);
        EXPECT_TRUE(wnd->IsClosed());
        EXPECT_FALSE(transfer->load());
        EXPECT_EQ(g_Data.GetDownloadCount(), 0u);
    }
    // Nothing running: it quits without a question.
    wnd = std::make_unique<TestMainWnd>();
    uikit::ResetQuit();
    OpenSignedIn();
    CloseBy(true);
    EXPECT_TRUE(wnd->IsClosed());
    EXPECT_TRUE(wnd->boxes.empty());
}

namespace {

// The main window whose boxes are the real ones, shown to the test.
class RealBoxMainWnd : public TestMainWnd {
public:
    std::function<void(GtkWidget*)> onBox;

protected:
    unsigned ShowBox(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
                     const std::wstring& cancelText) override {
        boxes.push_back({title, text, type, okText, cancelText});
        uitest::Later(100, [this] {
            GtkWidget* box = uitest::FindShownWindow(GetHWND(), "Quelora");
            ASSERT_NE(box, nullptr);
            onBox(box);
        });
        return CMainWnd::ShowBox(title, text, type, okText, cancelText);
    }
};

} // namespace

TEST_F(MainWndTray, TheQuestionBeforeQuittingIsTheClientsOwnBox) {
    UseDesktop(Desktop::NoHost);
    auto* real = new RealBoxMainWnd;
    wnd.reset(real);
    OpenSignedIn();
    RegisterDownload(21);
    uitest::Watchdog watchdog;
    real->onBox = [](GtkWidget* box) {
        EXPECT_TRUE(uitest::PumpUntilDrawn(box));
        uitest::SaveWindowShot(box, "main-window-quit-question");
        uitest::Click(box, {401 + 40 + 33 + 50, 292 + 176});  // "取消"
    };
    CloseBy(true);
    ASSERT_EQ(real->boxes.size(), 1u);
    EXPECT_FALSE(wnd->IsClosed());
    real->onBox = [](GtkWidget* box) { uitest::Click(box, {401 + 40 + 33 + 150 + 50, 292 + 176}); };  // "确定"
    CloseBy(true);
    EXPECT_TRUE(wnd->IsClosed());
}

TEST_F(MainWndShell, QuitWithRunningTransfersAsksAndStopsThemOnlyOnOk) {
    OpenSignedIn();
    std::atomic<bool>* first = RegisterDownload(7);
    std::atomic<bool>* second = RegisterDownload(3);

    wnd->answers = {2};  // "取消"
    wnd->Quit();
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"还有任务正在进行");
    EXPECT_EQ(wnd->boxes[0].text, L"退出程序将停止全部任务，确定退出吗？");
    EXPECT_EQ(wnd->boxes[0].type, 2);
    EXPECT_FALSE(wnd->IsClosed());
    EXPECT_TRUE(first->load());
    EXPECT_EQ(g_Data.GetDownloadCount(), 2u);

    wnd->answers = {1};
    wnd->Quit();
    EXPECT_TRUE(wnd->IsClosed());
    EXPECT_FALSE(first->load());
    EXPECT_FALSE(second->load());
    EXPECT_EQ(g_Data.GetDownloadCount(), 0u);
    EXPECT_EQ(wnd->boxes.size(), 2u);
}

TEST_F(MainWndShell, PopupMenusOpenBelowTheAnchorOrFlipWhereTheyWouldLeaveTheWindow) {
    OpenSignedIn();
    wnd->MoveWindow(300, 100);  // 300..1500 x 100..900 on a 1600 x 1000 screen
    CControlUI* menu = Find(L"game_list_menu");  // 124 x 114
    struct Case {
        UiRect anchor;
        UiRect expected;
    } cases[] = {
        {{100, 80, 140, 100}, {100, 100, 224, 214}},
        {{1150, 80, 1190, 100}, {1026, 100, 1150, 214}},  // 300 + 1150 + 124 > 1500
        {{100, 720, 140, 750}, {100, 636, 224, 750}},     // 100 + 750 + 114 > 900
        {{1150, 720, 1190, 750}, {1026, 636, 1150, 750}},
    };
    for (const Case& c : cases) {
        menu->SetVisible(false);
        wnd->ShowMenuAt(c.anchor, menu);
        wnd->m_pm.UpdateLayout();
        EXPECT_TRUE(menu->IsVisible());
        UiRect r = menu->GetPos();
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
    }
}

TEST_F(MainWndShell, UserMenuShowsTheUserAndHidesWhenTheFocusMovesAway) {
    OpenSignedIn();
    g_Data.SetUserName("13800000000");
    wnd->m_pm.Click(uitest::Center(Find(L"user_btn")));
    EXPECT_TRUE(Find(L"user_menu")->IsVisible());
    EXPECT_EQ(Find(L"username")->GetText(), L"13800000000");
    // Focus on one of its own entries keeps it; focus elsewhere hides it.
    wnd->m_pm.SetFocus(Find(L"usermenu_setpsd"));
    EXPECT_TRUE(Find(L"user_menu")->IsVisible());
    wnd->m_pm.SetFocus(Find(L"service_btn"));
    EXPECT_FALSE(Find(L"user_menu")->IsVisible());
}

TEST_F(MainWndShell, AddModeFollowsTheLastClick) {
    OpenSignedIn();
    Find(L"expand_nav_layout")->SetVisible(true);
    wnd->m_pm.UpdateLayout();
    wnd->m_pm.Click(uitest::Center(Find(L"add_my_game")));
    EXPECT_TRUE(wnd->IsAddMode());
    wnd->m_pm.Click(uitest::Center(Find(L"all_game_btn_exp")));
    EXPECT_FALSE(wnd->IsAddMode());
}

TEST_F(MainWndShell, ASecondStartRaisesTheHiddenWindow) {
    OpenSignedIn();
    std::string socket = tmp / "show.sock";
    ASSERT_TRUE(wnd->ListenForShowRequests(socket, true));
    wnd->ShowWindow(false);
    std::atomic<bool> answered{false};
    std::thread second([&] { answered = platform::ShowRequestListener::SendShowRequest(socket); });
    EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->IsVisible(); }));
    uitest::PumpUntil([&] { return answered.load(); }, 3000);
    second.join();
    EXPECT_TRUE(answered.load());

    // A client that is quitting no longer answers.
    wnd->Quit();
    EXPECT_FALSE(platform::ShowRequestListener::SendShowRequest(socket, 300));
}
