// The calls that wait for the network: one per key, run together at each
// round, with pauses that double up to a minute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NetworkRetry.h"

using namespace std::chrono_literals;

namespace {

void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const gint64 end = g_get_monotonic_time() + timeout.count() * 1000;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

} // namespace

TEST(NetworkRetry, TheWaitingCallsRunAtTheNextRoundOnceEachTheNewestOfAKey) {
    platform::NetworkRetry retry(10ms);
    std::vector<std::string> ran;
    retry.Add("b", [&] { ran.push_back("b"); });
    retry.Add("a", [&] { ran.push_back("old a"); });
    retry.Add("a", [&] { ran.push_back("a"); });
    EXPECT_EQ(retry.Waiting(), 2u);
    EXPECT_TRUE(retry.IsWaiting("a"));
    PumpUntil([&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(retry.Waiting(), 0u);

    // A call that fails again waits for the next round, after a longer pause.
    int tries = 0;
    std::function<void()> again = [&] {
        if (++tries < 3) retry.Add("c", again);
    };
    retry.Add("c", again);
    PumpUntil([&] { return tries == 3; });
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(retry.Waiting(), 0u);
}

TEST(NetworkRetry, PausesDoubleUpToAMinuteAndStartShortAgainAfterAClear) {
    platform::NetworkRetry retry;
    std::vector<std::chrono::milliseconds> pauses;
    for (int round = 0; round < 8; ++round) {
        pauses.push_back(retry.NextPause());
        retry.Add("k", [] {});
        retry.RunNow();
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));

    int ran = 0;
    retry.Add("k", [&] { ++ran; });
    retry.Clear();
    EXPECT_EQ(retry.Waiting(), 0u);
    EXPECT_EQ(retry.NextPause(), 2s);
    retry.RunNow();
    EXPECT_EQ(ran, 0);
}
