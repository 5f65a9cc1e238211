#include "support/AccessibilityBus.h"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// Whether a name has an owner on the bus at that address.
bool Owned(const std::string& address, const char* name) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                   G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

} // namespace

AccessibilityBus::AccessibilityBus(std::string sessionBus) : m_sessionBus(std::move(sessionBus)) {
    if (::access(kLauncher, X_OK) != 0) {
        m_error = std::string(kLauncher) + " is missing (at-spi2-core)";
        return;
    }
    ChildProcess::Options options;
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", m_sessionBus}};
    options.quiet = true;
    options.deathSignal = SIGTERM;  // it ends the accessibility bus it started
    m_launcher = ChildProcess({kLauncher, "--launch-immediately", "--a11y=1"}, options, &m_error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_error.empty() && !Owned(m_sessionBus, "org.a11y.Bus")) {
        if (!m_launcher.Running()) m_error = "at-spi-bus-launcher ended at once";
        else if (std::chrono::steady_clock::now() > deadline) m_error = "at-spi-bus-launcher took no name on the bus";
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

AccessibilityBus::~AccessibilityBus() = default;  // the launcher is stopped and waited for

std::vector<std::pair<std::string, std::string>> AccessibilityBus::Environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", m_sessionBus}, {"NO_AT_BRIDGE", "0"}};
}

AccessibilityBus::Result AccessibilityBus::Run(const std::vector<std::string>& arguments) const {
    std::string command = "DBUS_SESSION_BUS_ADDRESS=" + Quote(m_sessionBus) + " /usr/bin/python3 -B " +
                          Quote(std::string(QUELORA_SOURCE_DIR) + "/tests/support/a11y.py");
    for (const std::string& a : arguments) command += " " + Quote(a);
    command += " 2>&1";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport
