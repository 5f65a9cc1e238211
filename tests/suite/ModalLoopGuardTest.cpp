// A test whose callback fails a fatal assertion inside a window's modal loop
// fails at once, and the program goes on with its next test.
#include <gtest/gtest.h>

#include <glib.h>

#include "SelfRun.h"
#include "uikit/Window.h"

namespace {

// Runs fn on the main loop once the modal loop below runs.
void Soon(void (*fn)(CWindowWnd*), CWindowWnd* wnd) {
    struct Call {
        void (*fn)(CWindowWnd*);
        CWindowWnd* wnd;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer p) {
            auto* call = static_cast<Call*>(p);
            call->fn(call->wnd);
            return G_SOURCE_REMOVE;
        },
        new Call{fn, wnd}, [](gpointer p) { delete static_cast<Call*>(p); });
}

int ShowModalThen(void (*fn)(CWindowWnd*)) {
    CWindowWnd wnd;
    if (!wnd.Create(nullptr, L"guard")) return -1;
    Soon(fn, &wnd);
    return wnd.ShowModal();
}

} // namespace

// Run only in a program of their own, by the test below.
TEST(ModalLoopGuardCase, DISABLED_FailsInsideTheLoop) {
    ShowModalThen([](CWindowWnd*) { ASSERT_TRUE(false) << "failed inside the loop"; });
}
TEST(ModalLoopGuardCase, DISABLED_NextWindowStillRuns) {
    EXPECT_EQ(ShowModalThen([](CWindowWnd* wnd) { wnd->Close(5); }), 5);
}

TEST(ModalLoopGuard, FatalFailureInACallbackEndsTheLoopAndTheProgramGoesOn) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    suitetest::Captured run = suitetest::RunSelf("ModalLoopGuardCase.*");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("failed inside the loop"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] ModalLoopGuardCase.DISABLED_FailsInsideTheLoop"), std::string::npos);
    EXPECT_NE(run.output.find("[       OK ] ModalLoopGuardCase.DISABLED_NextWindowStillRuns"), std::string::npos)
        << run.output;
}
