// The calls that wait for the network: one per key, run together at each
// round, with pauses that double up to half a minute, measured from the last
// round on a clock of the test's own, and a round at once when GIO's
// network monitor says the network is back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NetworkRetry.h"

using namespace std::chrono_literals;

namespace {

void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const gint64 end = g_get_monotonic_time() + timeout.count() * 1000;
    while (!done() && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

// What is ready to run has run.
void Drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A monotonic clock that moves only when the test says so.
struct TestClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    platform::NetworkRetry::Clock Get() {
        return [this] { return now; };
    }
};

void NetworkChanged(gboolean available) {
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", available);
}

} // namespace

TEST(NetworkRetry, TheWaitingCallsRunAtTheNextRoundOnceEachTheNewestOfAKey) {
    TestClock clock;
    platform::NetworkRetry retry(clock.Get());
    std::vector<std::string> ran;
    retry.Add("b", [&] { ran.push_back("b"); });
    retry.Add("a", [&] { ran.push_back("old a"); });
    retry.Add("a", [&] { ran.push_back("a"); });
    EXPECT_EQ(retry.Waiting(), 2u);
    EXPECT_TRUE(retry.IsWaiting("a"));
    EXPECT_EQ(retry.TimeLeft(), 2s);
    clock.now += 2s;
    PumpUntil([&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(retry.Waiting(), 0u);
    EXPECT_EQ(retry.TimeLeft(), std::nullopt) << "nothing is due while the round's calls are on their way";

    // A call that fails again waits for the next round, after a longer pause.
    int tries = 0;
    std::function<void()> again = [&] {
        if (++tries < 3) retry.Add("c", again);
    };
    retry.Add("c", again);
    for (int round = 1; round <= 3; ++round) {
        clock.now += *retry.TimeLeft();
        PumpUntil([&] { return tries == round; });
    }
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(retry.Waiting(), 0u);
}

TEST(NetworkRetry, PausesDoubleUpToHalfAMinuteAndStartShortAgainAfterAnAnswerOrAClear) {
    TestClock clock;
    platform::NetworkRetry retry(clock.Get());
    std::vector<std::chrono::milliseconds> pauses;
    for (int round = 0; round < 7; ++round) {
        retry.Add("k", [] {});
        pauses.push_back(*retry.TimeLeft());
        retry.RunNow();
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));

    // A call was answered: the next failure is a new outage, whenever it comes.
    retry.Answered();
    clock.now += 45s;
    retry.Add("k", [] {});
    EXPECT_EQ(retry.TimeLeft(), 2s);
    retry.RunNow();

    int ran = 0;
    retry.Add("k", [&] { ++ran; });
    retry.Clear();
    EXPECT_EQ(retry.Waiting(), 0u);
    EXPECT_EQ(retry.NextPause(), 2s);
    retry.RunNow();
    EXPECT_EQ(ran, 0);
}

// The pause counts from the start of the last round: a call that took long
// to fail (a connection that timed out on both addresses) asks again as soon
// as the pause is over, never a pause after its failure; and a failure long
// after the last round is a new outage, with a short pause.
TEST(NetworkRetry, ThePauseCountsFromTheLastRoundOnTheMonotonicClock) {
    struct Case {
        const char* what;
        std::chrono::seconds failedAfter;  // since the round began
        std::chrono::milliseconds left;
    } cases[] = {
        {"failed at once", 0s, 30s},
        {"failed after 10 s", 10s, 20s},
        {"failed after 45 s: the pause is over", 45s, 0s},
        {"failed after a minute", 60s, 0s},
        {"failed later still: a new outage", 61s, 2s},
        {"long after: a new outage", 3600s, 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        platform::NetworkRetry retry(clock.Get());
        while (retry.NextPause() < platform::NetworkRetry::kLongestPause) {
            retry.Add("k", [] {});
            retry.RunNow();
        }
        clock.now += c.failedAfter;
        bool ran = false;
        retry.Add("k", [&] { ran = true; });
        EXPECT_EQ(retry.TimeLeft(), c.left);
        // The round comes when the clock reaches it.
        Drain();
        if (c.left > 0s) {
            EXPECT_FALSE(ran);
        }
        clock.now += c.left;
        PumpUntil([&] { return ran; });
        EXPECT_TRUE(ran);
    }
}

// GIO's network monitor says the network changed: back, the waiting calls
// run at once and the pauses start short again; gone, nothing runs.
TEST(NetworkRetry, TheNetworkMonitorsSignalThatTheNetworkIsBackRunsARoundNow) {
    TestClock clock;
    platform::NetworkRetry retry(clock.Get());
    for (int round = 0; round < 4; ++round) {
        retry.Add("k", [] {});
        retry.RunNow();
    }
    int ran = 0;
    retry.Add("k", [&] { ++ran; });
    NetworkChanged(FALSE);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(retry.IsWaiting("k"));
    NetworkChanged(TRUE);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(retry.Waiting(), 0u);
    retry.Add("k", [&] { ++ran; });
    EXPECT_EQ(retry.TimeLeft(), 2s) << "short pauses after the network came back";
    // With nothing waiting, a network that comes back runs nothing.
    retry.Clear();
    NetworkChanged(TRUE);
    EXPECT_EQ(ran, 1);
}
