// Control timers run on the paint manager's main context and go away with
// their control or their manager.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "uikit/Container.h"
#include "uikit/Label.h"
#include "uikit/PaintManager.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        pm = std::make_unique<CPaintManagerUI>();
        root = new CVerticalLayoutUI;
        a = new CLabelUI;
        a->SetName(L"msg_lab");
        b = new CLabelUI;
        b->SetName(L"other");
        root->Add(a);
        root->Add(b);
        pm->AttachDialog(root);
        pm->AddNotifier(&rec);
    }
    void TearDown() override {
        pm.reset();
        // Nothing of the manager's timers may be left on the context.
        for (int i = 0; i < 5; ++i) g_main_context_iteration(ctx, FALSE);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }
    size_t Timers(const wchar_t* sender, intptr_t id) {
        size_t n = 0;
        for (const auto& h : rec.heard) n += h.type == L"timer" && h.sender == sender && h.wParam == id;
        return n;
    }
    void Pump(int ms) {
        gint64 end = g_get_monotonic_time() + ms * 1000;
        while (g_get_monotonic_time() < end) {
            g_main_context_iteration(ctx, FALSE);
            g_usleep(1000);
        }
    }
    GMainContext* ctx = nullptr;
    std::unique_ptr<CPaintManagerUI> pm;
    CVerticalLayoutUI* root = nullptr;
    CLabelUI* a = nullptr;
    CLabelUI* b = nullptr;
    kittest::Recorder rec;
};

} // namespace

TEST_F(TimerTest, FiresWithItsIdUntilKilled) {
    ASSERT_TRUE(pm->SetTimer(a, 4196, 5));
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return Timers(L"msg_lab", 4196) >= 2; }));
    EXPECT_TRUE(pm->KillTimer(a, 4196));
    EXPECT_FALSE(pm->KillTimer(a, 4196));
    rec.Clear();
    Pump(30);
    EXPECT_TRUE(rec.heard.empty());
}

TEST_F(TimerTest, KillingAllTimersOfOneControlLeavesOthers) {
    pm->SetTimer(a, 1, 5);
    pm->SetTimer(a, 2, 5);
    pm->SetTimer(b, 1, 5);
    pm->KillTimer(a);
    EXPECT_FALSE(pm->HasTimer(a, 1));
    EXPECT_FALSE(pm->HasTimer(a, 2));
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return Timers(L"other", 1) >= 2; }));
    EXPECT_EQ(Timers(L"msg_lab", 1) + Timers(L"msg_lab", 2), 0u);
}

TEST_F(TimerTest, HandlerMayKillAndRestartItsOwnTimer) {
    // The message-label pattern: each tick kills every timer of the label
    // and sets a fresh one; the last tick clears it.
    struct Restarter : INotifyUI {
        CPaintManagerUI* pm;
        CControlUI* label;
        int ticks = 0;
        void Notify(TNotifyUI& m) override {
            if (m.sType != L"timer") return;
            pm->KillTimer(label);
            if (++ticks < 3) pm->SetTimer(label, 4196, 5);
        }
    } restarter;
    restarter.pm = pm.get();
    restarter.label = a;
    pm->AddNotifier(&restarter);
    pm->SetTimer(a, 4196, 5);
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return restarter.ticks == 3; }));
    Pump(30);
    EXPECT_EQ(restarter.ticks, 3);
    pm->RemoveNotifier(&restarter);
}

TEST_F(TimerTest, SettingAgainRestartsTheInterval) {
    pm->SetTimer(a, 7, 200);
    Pump(120);
    // Restarted: the next tick is 200 ms from now (a loaded machine may
    // have let the first one through already).
    const size_t before = Timers(L"msg_lab", 7);
    const gint64 restarted = g_get_monotonic_time();
    pm->SetTimer(a, 7, 200);
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return Timers(L"msg_lab", 7) > before; }));
    EXPECT_GE(g_get_monotonic_time() - restarted, 200 * 1000);
}

TEST_F(TimerTest, RemovedControlAndDestroyedManagerStopTheirTimers) {
    pm->SetTimer(b, 3, 5);
    pm->SetTimer(a, 3, 5);
    root->Remove(b);
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return Timers(L"msg_lab", 3) >= 1; }));
    EXPECT_EQ(Timers(L"other", 3), 0u);
    pm->SetTimer(a, 9, 1);
    pm.reset();  // TearDown pumps the context: no tick may reach the freed manager
}
