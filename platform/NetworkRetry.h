#pragma once
// Calls that failed because the network was down, asked again once it is
// likely back: at once when GIO's network monitor says the network changed
// and is there, and in any case after a pause that doubles with every round
// up to a minute, which also finds a network the monitor cannot see (a
// server or a route that comes back).
//
// Lives on the thread of the GLib main context it was made on and runs its
// calls there.
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <gio/gio.h>

namespace platform {

class NetworkRetry {
public:
    static constexpr std::chrono::milliseconds kFirstPause{2000};
    static constexpr std::chrono::milliseconds kLongestPause{60000};

    explicit NetworkRetry(std::chrono::milliseconds firstPause = kFirstPause);
    ~NetworkRetry();
    NetworkRetry(const NetworkRetry&) = delete;
    NetworkRetry& operator=(const NetworkRetry&) = delete;

    // Runs call at the next round; it replaces a call waiting under the same
    // key. A call that fails again adds itself back.
    void Add(const std::string& key, std::function<void()> call);
    // Forgets every waiting call.
    void Clear();
    bool IsWaiting(const std::string& key) const { return m_calls.count(key) != 0; }
    size_t Waiting() const { return m_calls.size(); }
    // The pause the next round waits for once a call is added.
    std::chrono::milliseconds NextPause() const { return m_pause; }
    // A round now: every waiting call runs, in key order.
    void RunNow();

private:
    static gboolean OnTimer(gpointer self);
    static void OnNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
    void StopTimer();

    std::map<std::string, std::function<void()>> m_calls;
    const std::chrono::milliseconds m_firstPause;
    std::chrono::milliseconds m_pause;
    std::chrono::steady_clock::time_point m_lastRound{};
    GSource* m_timer = nullptr;
    GMainContext* m_context = nullptr;
    GNetworkMonitor* m_monitor = nullptr;
    gulong m_changed = 0;
};

} // namespace platform
