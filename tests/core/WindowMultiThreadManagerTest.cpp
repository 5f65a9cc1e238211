#include "core/WindowMultiThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/MsgDispatch.h"
#include "platform/StopToken.h"

using namespace std::chrono_literals;

namespace {

struct Owned {
    static inline std::atomic<int> live{0};
    Owned() { ++live; }
    ~Owned() { --live; }
};

// Waits for a condition that other threads bring about; the deadline only
// keeps a broken build from hanging.
template <class Pred>
bool Eventually(Pred pred, GMainContext* pump = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (pump) {
            while (g_main_context_iteration(pump, FALSE)) {
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A window that runs workers: its destructor first stops posts, then stops
// and joins its workers, before any member is destroyed.
class WorkerWnd : public CMsgDispatch<WorkerWnd> {
public:
    ~WorkerWnd() override {
        RevokePosts();
        threads.TerminateAll();
    }

    void OnTick(std::unique_ptr<Owned>, intptr_t) {
        ++ticks;
    }

    CWindowMultiThreadManager threads;
    static inline std::atomic<int> ticks{0};
    static inline std::atomic<int> started{0};
    static inline std::atomic<int> ended{0};
};

// Posts to its window until asked to stop.
void Ticker(intptr_t param) {
    auto* wnd = reinterpret_cast<WorkerWnd*>(param);
    ++WorkerWnd::started;
    while (platform::SleepOnThisThread(1ms)) wnd->PostMsg(&WorkerWnd::OnTick, std::make_unique<Owned>(), 0);
    ++WorkerWnd::ended;
}

// Would sleep for an hour unless the stop cuts it short.
void LongSleeper(intptr_t) {
    ++WorkerWnd::started;
    platform::SleepOnThisThread(std::chrono::hours(1));
    ++WorkerWnd::ended;
}

// Waits on the token itself, as a transfer's progress callback does.
void TokenWatcher(intptr_t) {
    ++WorkerWnd::started;
    platform::StopToken* token = platform::CurrentStopToken();
    while (token && !token->StopRequested()) token->SleepFor(std::chrono::hours(1));
    ++WorkerWnd::ended;
}

} // namespace

TEST(WindowMultiThreadManager, ThreadThatReturnsAtOnceLeavesNoEntry) {
    static std::atomic<int> ran{0};
    ran = 0;
    CWindowMultiThreadManager manager;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(manager.StartThread([](intptr_t) { ++ran; }, i + 1));
    ASSERT_TRUE(Eventually([&] { return ran == 8 && manager.RunningCount() == 0; }));
    for (uint32_t id : ids) {
        EXPECT_EQ(manager.GetThreadFunc(id), nullptr);
        EXPECT_EQ(manager.GetThreadParam(id), 0);
    }
    manager.TerminateAll();
    EXPECT_EQ(ran, 8);
}

TEST(WindowMultiThreadManager, OwnerGoingAwayStopsAndJoinsItsWorkers) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    WorkerWnd::started = WorkerWnd::ended = WorkerWnd::ticks = 0;
    Owned::live = 0;

    auto* wnd = new WorkerWnd;
    EXPECT_NE(wnd->threads.StartThread(Ticker, reinterpret_cast<intptr_t>(wnd)), 0u);
    EXPECT_NE(wnd->threads.StartThread(LongSleeper, 0), 0u);
    EXPECT_NE(wnd->threads.StartThread(TokenWatcher, 0), 0u);
    ASSERT_TRUE(Eventually([] { return WorkerWnd::started == 3 && WorkerWnd::ticks >= 3; }, context));
    EXPECT_EQ(wnd->threads.RunningCount(), 3u);

    // Handlers run only when the context is pumped, so none can run from here on.
    int ticks = WorkerWnd::ticks;
    delete wnd;  // returns only once all three have ended
    EXPECT_EQ(WorkerWnd::ended, 3);
    // Posts made while the window was going away were dropped and freed.
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_EQ(WorkerWnd::ticks, ticks);
    EXPECT_EQ(Owned::live, 0);

    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

TEST(WindowMultiThreadManager, NoThreadStartsAfterTerminateAll) {
    Owned::live = 0;
    CWindowMultiThreadManager manager;
    manager.TerminateAll();
    EXPECT_EQ(manager.StartThread([](intptr_t p) { delete reinterpret_cast<Owned*>(p); }, std::make_unique<Owned>()),
              0u);
    EXPECT_EQ(Owned::live, 0);  // the argument of a thread that never started is freed
}

TEST(WindowMultiThreadManager, IdsAreUniqueNonZeroAndSeenByTheWorker) {
    constexpr int kThreads = 16;
    static std::atomic<uint32_t> seen[kThreads];
    for (auto& s : seen) s = 0;
    auto record = [](intptr_t slot) { seen[slot] = CWindowMultiThreadManager::CurrentThreadId(); };

    CWindowMultiThreadManager first, second;
    std::vector<uint32_t> ids;
    for (int i = 0; i < kThreads; ++i) ids.push_back((i % 2 ? second : first).StartThread(record, i));
    first.TerminateAll();
    second.TerminateAll();

    std::set<uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(distinct.count(0u), 0u);
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], ids[i]) << i;
    EXPECT_EQ(CWindowMultiThreadManager::CurrentThreadId(), 0u);
}
