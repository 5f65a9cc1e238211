// The wait window over the main window: it polls its busy check and closes
// with 1 once the check says not busy; the window manager's close gives 0.
#include "ui/MainWndTestSupport.h"
#include "ui/WaitWnd.h"

using namespace mainwndtest;

namespace {

class MainWndWait : public MainWndTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
    }

    int RunWait(int waitId) {
        CWaitWnd wait(waitId);
        wait.Create(wnd.get(), L"Quelora", CMainWnd::kDialogStyle);
        return wait.ShowModal();
    }

    std::shared_ptr<int> list = std::make_shared<int>(0);
};

} // namespace

TEST_F(MainWndWait, ClosesWithOneWhenItsTrackerIsNoLongerBusy) {
    struct Case {
        int waitId;
        bool game;  // which tracker loads
    } cases[] = {{CMainWnd::kWaitGame, true}, {CMainWnd::kWaitPage, false}, {CMainWnd::kWaitPlugin, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waitId);
        auto& tracker = c.game ? wnd->gamePages : wnd->pluginPages;
        tracker = {ListPage{L"11", list, false}};
        bool shownWhileBusy = false;
        uitest::Later(150, [&] {
            GtkWidget* shown = uitest::FindShownWindow(wnd->GetHWND(), "Quelora");
            shownWhileBusy = shown != nullptr;
            if (shown && c.waitId == CMainWnd::kWaitGame) {
                uitest::Pump(100);  // drawn, and the spinner past its first frame
                uitest::SaveWindowShot(shown, "wait-window");
            }
            tracker.back().loaded = true;
        });
        EXPECT_EQ(RunWait(c.waitId), 1);
        EXPECT_TRUE(shownWhileBusy);
        EXPECT_FALSE(wnd->IsWaitBusy(c.waitId));
    }
}

TEST_F(MainWndWait, AnIdleCheckClosesOnTheFirstTick) {
    wnd->tilePages = {ItemPage{nullptr, true}};
    EXPECT_EQ(RunWait(CMainWnd::kWaitTile), 1);
    // The helper the query starters use does not even open it.
    CWaitWnd::WaitWhileBusy(CMainWnd::kWaitTile);
}

TEST_F(MainWndWait, AnUnknownIdOrABusyCheckWaitsUntilTheWindowManagerClosesIt) {
    wnd->gamePages = {ListPage{L"11", list, false}};
    for (int id : {12345, CMainWnd::kWaitGame}) {
        SCOPED_TRACE(id);
        bool stillOpen = false;
        uitest::Later(200, [&] {
            GtkWidget* wait = uitest::FindShownWindow(wnd->GetHWND(), "Quelora");
            stillOpen = wait != nullptr;
            if (wait) gtk_window_close(GTK_WINDOW(wait));
        });
        EXPECT_EQ(RunWait(id), 0);
        EXPECT_TRUE(stillOpen);
    }
}
