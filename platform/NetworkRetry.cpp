#include "platform/NetworkRetry.h"

#include <algorithm>

namespace platform {

NetworkRetry::NetworkRetry(std::chrono::milliseconds firstPause)
    : m_firstPause(firstPause), m_pause(firstPause), m_context(g_main_context_ref_thread_default()) {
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
    // A failure long after the last round starts a new outage, with short
    // pauses again.
    const auto now = std::chrono::steady_clock::now();
    if (m_calls.empty() && !m_timer && now - m_lastRound > 2 * kLongestPause) m_pause = m_firstPause;
    m_calls[key] = std::move(call);
    if (m_timer) return;
    m_timer = g_timeout_source_new(static_cast<guint>(m_pause.count()));
    g_source_set_callback(m_timer, &NetworkRetry::OnTimer, this, nullptr);
    g_source_attach(m_timer, m_context);
    m_pause = std::min(2 * m_pause, kLongestPause);
}

void NetworkRetry::Clear() {
    StopTimer();
    m_calls.clear();
    m_pause = m_firstPause;
}

void NetworkRetry::RunNow() {
    StopTimer();
    m_lastRound = std::chrono::steady_clock::now();
    std::map<std::string, std::function<void()>> calls;
    calls.swap(m_calls);
    for (auto& [key, call] : calls) call();
}

void NetworkRetry::StopTimer() {
    if (!m_timer) return;
    g_source_destroy(m_timer);
    g_source_unref(m_timer);
    m_timer = nullptr;
}

gboolean NetworkRetry::OnTimer(gpointer self) {
    static_cast<NetworkRetry*>(self)->RunNow();
    return G_SOURCE_REMOVE;
}

void NetworkRetry::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer selfArg) {
    auto* self = static_cast<NetworkRetry*>(selfArg);
    if (!available || self->m_calls.empty()) return;
    // A network that comes back is worth a round now, and short pauses after.
    self->m_pause = self->m_firstPause;
    self->RunNow();
}

} // namespace platform
