#include "core/MsgDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

// A heap argument that counts how many of its kind are alive.
struct Counted {
    static inline std::atomic<int> live{0};
    explicit Counted(int v) : value(v) { ++live; }
    ~Counted() { --live; }
    int value;
};

class TestWnd : public CMsgDispatch<TestWnd> {
public:
    ~TestWnd() override {
        RevokePosts();
        ++destroyed;
    }

    void OnValue(intptr_t first, intptr_t second) {
        seen.push_back(first);
        seconds.push_back(second);
        ++calls;
        if (nested && first == quitOn) g_main_loop_quit(nested);
    }
    void OnOwned(std::unique_ptr<Counted> arg, intptr_t) {
        seen.push_back(arg->value);
        ++calls;
    }
    void OnThrow(intptr_t, intptr_t) { throw std::runtime_error("handler failed"); }
    void OnDeleteSelf(intptr_t, intptr_t) { delete this; }

    // Opens a nested main loop, as a modal dialog does, while a worker posts.
    void OnModal(intptr_t, intptr_t) {
        RunNested(2, 10000, [this] {
            std::thread worker([this] { PostMsg(&TestWnd::OnValue, 2, 0); });
            return worker;
        });
    }

    // Opens a nested main loop, as a modal dialog does, until the call with
    // the value `until` has run; nothing is posted meanwhile.
    void OnModalUntil(intptr_t until, intptr_t) {
        RunNested(until, 3000, [] { return std::thread(); });
    }

    // Runs a nested loop until the call with the value `until` has run (or
    // the guard's time-out, so that a test never hangs), with the thread that
    // start() gives running meanwhile.
    template <class Start>
    void RunNested(intptr_t until, guint guardMs, Start start) {
        seen.push_back(-1);
        GMainContext* context = g_main_context_get_thread_default();
        nested = g_main_loop_new(context, FALSE);
        quitOn = until;
        std::thread worker = start();
        GSource* guard = g_timeout_source_new(guardMs);
        g_source_set_callback(
            guard, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
            nested, nullptr);
        g_source_attach(guard, context);
        g_main_loop_run(nested);
        g_source_destroy(guard);
        g_source_unref(guard);
        if (worker.joinable()) worker.join();
        g_main_loop_unref(nested);
        nested = nullptr;
        seen.push_back(-2);
    }

    std::vector<intptr_t> seen;
    std::vector<intptr_t> seconds;
    GMainLoop* nested = nullptr;
    intptr_t quitOn = 0;
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> destroyed{0};
};

// Every test runs on a private main context made the thread default, as the
// UI thread's context is for the windows built on it.
class MsgDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        Counted::live = 0;
        TestWnd::calls = 0;
    }
    void TearDown() override {
        Pump();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        EXPECT_EQ(Counted::live, 0);
    }
    void Pump() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    GMainContext* context = nullptr;
};

} // namespace

TEST_F(MsgDispatchTest, OnePostRunsOnceOnTheOwningThread) {
    TestWnd wnd;
    std::thread worker([&] { wnd.PostMsg(&TestWnd::OnValue, 7, 8); });
    worker.join();
    EXPECT_TRUE(wnd.seen.empty());  // never inside the post
    Pump();
    Pump();
    EXPECT_EQ(wnd.seen, std::vector<intptr_t>{7});
    EXPECT_EQ(wnd.seconds, std::vector<intptr_t>{8});
    EXPECT_EQ(wnd.PendingCount(), 0u);
}

TEST_F(MsgDispatchTest, PostsOfTwoWorkersRunOnceEachInPostingOrder) {
    TestWnd wnd;
    std::atomic<bool> go{false};
    auto worker = [&](intptr_t base) {
        while (!go) std::this_thread::yield();
        for (intptr_t i = 0; i < 500; ++i) wnd.PostMsg(&TestWnd::OnValue, base + i, base);
    };
    std::thread a(worker, 0), b(worker, 1000);
    go = true;
    a.join();
    b.join();
    Pump();

    ASSERT_EQ(wnd.seen.size(), 1000u);
    std::vector<intptr_t> fromA, fromB;
    for (intptr_t v : wnd.seen) (v < 1000 ? fromA : fromB).push_back(v);
    ASSERT_EQ(fromA.size(), 500u);
    ASSERT_EQ(fromB.size(), 500u);
    EXPECT_TRUE(std::is_sorted(fromA.begin(), fromA.end()));
    EXPECT_TRUE(std::is_sorted(fromB.begin(), fromB.end()));
}

TEST_F(MsgDispatchTest, PostsToAGoneWindowAreDroppedAndTheirArgumentsFreed) {
    auto* wnd = new TestWnd;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) wnd->PostMsg(&TestWnd::OnOwned, std::make_unique<Counted>(i), 0);
        wnd->PostMsg(&TestWnd::OnValue, 1, 0);
    });
    worker.join();
    EXPECT_EQ(Counted::live, 3);
    delete wnd;
    EXPECT_EQ(Counted::live, 0);
    Pump();  // the wake-up finds no window and runs nothing
    EXPECT_EQ(TestWnd::calls, 0);

    // A window whose destruction has begun takes no more posts.
    TestWnd closing;
    closing.RevokePosts();
    closing.PostMsg(&TestWnd::OnOwned, std::make_unique<Counted>(9), 0);
    EXPECT_EQ(Counted::live, 0);
    Pump();
    EXPECT_EQ(TestWnd::calls, 0);
}

TEST_F(MsgDispatchTest, NestedLoopInsideAHandlerRunsLaterPostsFirst) {
    TestWnd wnd;
    wnd.PostMsg(&TestWnd::OnModal, 0, 0);
    wnd.PostMsg(&TestWnd::OnValue, 1, 0);
    Pump();
    // 1 was queued before the modal handler ran, 2 arrived while it ran: both
    // ran inside its nested loop, before it returned.
    EXPECT_EQ(wnd.seen, (std::vector<intptr_t>{-1, 1, 2, -2}));
}

TEST_F(MsgDispatchTest, NestedLoopInsideAHandlerRunsWhatWasQueuedBehindIt) {
    TestWnd wnd;
    // Both queued before the drain: the modal one first.
    wnd.PostMsg(&TestWnd::OnModalUntil, 3, 0);
    wnd.PostMsg(&TestWnd::OnValue, 3, 0);
    Pump();
    EXPECT_EQ(wnd.seen, (std::vector<intptr_t>{-1, 3, -2}));
}

TEST_F(MsgDispatchTest, HandlerThatDeletesItsWindowEndsTheDrain) {
    auto* wnd = new TestWnd;
    int destroyedBefore = TestWnd::destroyed;
    wnd->PostMsg(&TestWnd::OnDeleteSelf, 0, 0);
    wnd->PostMsg(&TestWnd::OnOwned, std::make_unique<Counted>(1), 0);
    wnd->DispatchMsgs();
    EXPECT_EQ(TestWnd::destroyed, destroyedBefore + 1);
    EXPECT_EQ(TestWnd::calls, 0);
}

TEST_F(MsgDispatchTest, ThrowingHandlerIsLoggedAndTheQueueGoesOn) {
    testsupport::TempDir dir;
    g_Log.SetLogFile(platform::FromUtf8(dir / "log.txt"), 1024);
    TestWnd wnd;
    wnd.PostMsg(&TestWnd::OnThrow, 0, 0);
    wnd.PostMsg(&TestWnd::OnValue, 5, 0);
    testing::internal::CaptureStderr();
    Pump();
    std::string err = testing::internal::GetCapturedStderr();
    g_Log.SetLogFile(L"", 1024);

    EXPECT_EQ(wnd.seen, std::vector<intptr_t>{5});
    EXPECT_NE(err.find("handler failed"), std::string::npos);
    std::string log = testsupport::ReadFile(dir / "log.txt");
    std::wstring text;
    for (size_t i = 2; i + 1 < log.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(log[i]) | (static_cast<unsigned char>(log[i + 1]) << 8));
    EXPECT_NE(text.find(L"[.\\MsgDispatch "), std::wstring::npos) << platform::ToUtf8(text);
    EXPECT_NE(text.find(L"handler failed\r\n"), std::wstring::npos) << platform::ToUtf8(text);
}
