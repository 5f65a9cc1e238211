/*
 * Starts the AT-SPI accessibility bus on a given session bus, runs a Python script against it and
 * ends the processes again. The constructor returns once the launcher owns its bus name or m_error
 * tells why not, so that name doubles as the sign of readiness. Environment and Run both pass on
 * the same session bus address, which is how clients and the script find the accessibility bus.
 * The destructor looks up the registry process through the bus before it stops the launcher.
 */
#include "support/AccessibilityBus.h"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// A call on the bus at that address; its answer, or null.
GVariant* Call(const std::string& address, const char* service, const char* path, const char* interface,
               const char* method, GVariant* args, const char* answer) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) {
        // A new GVariant has a floating reference, which the call below would take over. Without a
        // call it must be sunk and released here, or args would leak.
        g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    // Waits at most 5 seconds. A reply of another type than answer counts as an error and gives
    // null, so callers can unpack a non-null reply without checking its type.
    GVariant* reply = g_dbus_connection_call_sync(bus, service, path, interface, method, args,
                                                   G_VARIANT_TYPE(answer), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

GVariant* CallBus(const std::string& address, const char* method, const char* name, const char* answer) {
    return Call(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                g_variant_new("(s)", name), answer);
}

// Whether a name has an owner on the bus at that address.
bool Owned(const std::string& address, const char* name) {
    // A failed call counts as not owned, which lets the constructor simply ask again.
    GVariant* reply = CallBus(address, "NameHasOwner", name, "(b)");
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// The process of the accessibility registry, which the accessibility bus
// started on demand; 0 when there is none.
pid_t RegistryProcess(const std::string& sessionBus) {
    // Two steps on two buses: the session bus tells the address of the accessibility bus, and that
    // bus tells which process owns the registry's name.
    GVariant* reply = Call(sessionBus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                           g_variant_new("()"), "(s)");
    if (!reply) return 0;
    const gchar* a11yBus = nullptr;
    g_variant_get(reply, "(&s)", &a11yBus);
    GVariant* pid = CallBus(a11yBus, "GetConnectionUnixProcessID", "org.a11y.atspi.Registry", "(u)");
    // "&s" lent a11yBus out of reply without a copy, so reply may go only after the call that uses
    // the address.
    g_variant_unref(reply);
    guint32 id = 0;
    if (pid) {
        g_variant_get(pid, "(u)", &id);
        g_variant_unref(pid);
    }
    return static_cast<pid_t>(id);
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
    // Polls every 50 ms for up to 30 seconds. An error from the start skips the loop, and a
    // launcher that has ended is reported at once instead of after the full wait.
    while (m_error.empty() && !Owned(m_sessionBus, "org.a11y.Bus")) {
        if (!m_launcher.Running()) m_error = "at-spi-bus-launcher ended at once";
        else if (std::chrono::steady_clock::now() > deadline) m_error = "at-spi-bus-launcher took no name on the bus";
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

AccessibilityBus::~AccessibilityBus() {
    // The launcher ends the bus it started; the registry that bus started
    // for the readers is ended here, by its process id.
    const pid_t registry = m_error.empty() ? RegistryProcess(m_sessionBus) : 0;
    // Comes after the lookup above, which needs the launcher to answer GetAddress.
    m_launcher.Stop();
    // Also keeps a 0 away from kill, which would signal the test program's whole process group.
    if (registry <= 0) return;
    ::kill(registry, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A zombie counts as ended, because only its parent can reap it. The wait gives up after 10
    // seconds.
    for (auto st = ReadProcessState(registry); st && st->state != 'Z' && std::chrono::steady_clock::now() < deadline;
         st = ReadProcessState(registry))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::vector<std::pair<std::string, std::string>> AccessibilityBus::Environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", m_sessionBus}, {"NO_AT_BRIDGE", "0"}};
}

AccessibilityBus::Result AccessibilityBus::Run(const std::vector<std::string>& arguments) const {
    // -B keeps Python from writing bytecode files into the source tree.
    std::string command = "DBUS_SESSION_BUS_ADDRESS=" + Quote(m_sessionBus) + " /usr/bin/python3 -B " +
                          Quote(std::string(QUELORA_SOURCE_DIR) + "/tests/support/a11y.py");
    for (const std::string& a : arguments) command += " " + Quote(a);
    // Error output joins the captured text, so a Python traceback shows up in result.output.
    command += " 2>&1";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // Waits for the shell to end, so it comes after the loop has read to the end of the output; a
    // full pipe would otherwise block the script.
    const int status = ::pclose(pipe);
    // An exit code exists only after a normal exit; a shell ended by a signal gives -1.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport
