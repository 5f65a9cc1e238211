#include "platform/NetworkRetry.h"

#include <algorithm>

namespace platform {

namespace {

// The longest the timer sleeps before it looks at the clock again.
constexpr std::chrono::milliseconds kLookAgain{1000};

} // namespace

NetworkRetry::NetworkRetry(Clock clock)
    : m_clock(std::move(clock)), m_context(g_main_context_ref_thread_default()) {
    m_monitor = g_network_monitor_get_default();
    if (m_monitor) {
        g_object_ref(m_monitor);
        m_changed = g_signal_connect(m_monitor, "network-changed", G_CALLBACK(&NetworkRetry::OnNetworkChanged), this);
    }
}

NetworkRetry::~NetworkRetry() {
    StopTimer();
    if (m_monitor) {
        g_signal_handler_disconnect(m_monitor, m_changed);
        g_object_unref(m_monitor);
    }
    g_main_context_unref(m_context);
}

void NetworkRetry::Add(const std::string& key, std::function<void()> call) {
    m_calls[key] = std::move(call);
    if (m_due) return;  // it joins the round that is due
    const TimePoint now = m_clock();
    // A call of the last round waits from that round's start; the first
    // failure of a new outage (the first at all, one after an answer, or one
    // long after the last round), from now, with short pauses again.
    TimePoint from = now;
    if (!m_lastRound || now - *m_lastRound > kNewOutage) m_pause = kFirstPause;
    else from = *m_lastRound;
    m_due = from + m_pause;
    m_pause = std::min(2 * m_pause, kLongestPause);
    ArmTimer();
}

void NetworkRetry::Clear() {
    StopTimer();
    m_calls.clear();
    m_due.reset();
    m_lastRound.reset();
    m_pause = kFirstPause;
}

void NetworkRetry::Answered() {
    m_lastRound.reset();
    m_pause = kFirstPause;
}

std::optional<std::chrono::milliseconds> NetworkRetry::TimeLeft() const {
    if (!m_due) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(*m_due - m_clock()), std::chrono::milliseconds{0});
}

void NetworkRetry::RunNow() {
    StopTimer();
    m_due.reset();
    m_lastRound = m_clock();
    std::map<std::string, std::function<void()>> calls;
    calls.swap(m_calls);
    for (auto& [key, call] : calls) call();
}

void NetworkRetry::ArmTimer() {
    StopTimer();
    const std::chrono::milliseconds wait = std::min(TimeLeft().value_or(kLookAgain), kLookAgain);
    m_timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(m_timer, &NetworkRetry::OnTimer, this, nullptr);
    g_source_attach(m_timer, m_context);
}

void NetworkRetry::StopTimer() {
    if (!m_timer) return;
    g_source_destroy(m_timer);
    g_source_unref(m_timer);
    m_timer = nullptr;
}

gboolean NetworkRetry::OnTimer(gpointer selfArg) {
    auto* self = static_cast<NetworkRetry*>(selfArg);
    if (self->TimeLeft() == std::chrono::milliseconds{0}) self->RunNow();
    else self->ArmTimer();
    return G_SOURCE_REMOVE;
}

void NetworkRetry::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer selfArg) {
    auto* self = static_cast<NetworkRetry*>(selfArg);
    if (!available || self->m_calls.empty()) return;
    // A network that comes back is worth a round now, and short pauses after.
    self->m_pause = kFirstPause;
    self->RunNow();
}

} // namespace platform
