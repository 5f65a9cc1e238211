#pragma once
// Calls that failed because the network was down, asked again once it is
// likely back: at once when GIO's network monitor says the network changed
// and is there, and in any case once a pause has passed since the last
// round, which also finds a network the monitor cannot see (a server or a
// route that comes back). The pause doubles with every round up to half a
// minute. It counts on the monotonic clock from the start of the last round,
// so a call that took long to fail (a connection that timed out on both
// addresses of the service) adds nothing to it.
//
// Lives on the thread of the GLib main context it was made on and runs its
// calls there.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace platform {

class NetworkRetry {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kFirstPause{2000};
    static constexpr std::chrono::milliseconds kLongestPause{30000};
    // A failure this long after the last round is a new outage, which
    // starts with short pauses again.
    static constexpr std::chrono::milliseconds kNewOutage = 2 * kLongestPause;

    // clock: the monotonic clock the pauses are measured on.
    explicit NetworkRetry(Clock clock = &std::chrono::steady_clock::now);
    ~NetworkRetry();
    NetworkRetry(const NetworkRetry&) = delete;
    NetworkRetry& operator=(const NetworkRetry&) = delete;

    // Runs call at the next round; it replaces a call waiting under the same
    // key. A call that fails again adds itself back.
    void Add(const std::string& key, std::function<void()> call);
    // Forgets every waiting call.
    void Clear();
    // A call was answered: the network works, and the next failure starts a
    // new outage, its pause counted from that failure. Waiting calls keep
    // their round.
    void Answered();
    bool IsWaiting(const std::string& key) const { return m_calls.count(key) != 0; }
    size_t Waiting() const { return m_calls.size(); }
    // The pause the next wait starts with.
    std::chrono::milliseconds NextPause() const { return m_pause; }
    // The time left until the next round; none while no round is due
    // (nothing waits, or the last round's calls are still on their way).
    std::optional<std::chrono::milliseconds> TimeLeft() const;
    // A round now: every waiting call runs, in key order.
    void RunNow();

private:
    static gboolean OnTimer(gpointer self);
    static void OnNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
    // Wakes at the round's time, or within a second to look at the clock again.
    void ArmTimer();
    void StopTimer();

    using TimePoint = std::chrono::steady_clock::time_point;

    std::map<std::string, std::function<void()>> m_calls;
    Clock m_clock;
    std::chrono::milliseconds m_pause = kFirstPause;
    std::optional<TimePoint> m_lastRound;
    std::optional<TimePoint> m_due;
    GSource* m_timer = nullptr;
    GMainContext* m_context = nullptr;
    GNetworkMonitor* m_monitor = nullptr;
    gulong m_changed = 0;
};

} // namespace platform
