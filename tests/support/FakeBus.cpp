/*
 * Runs a private dbus-daemon and serves an object on a bus from a separate thread. PrivateBus
 * starts the daemon and learns its address from the pipe; a BusService given that address
 * connects, registers its object and claims its name in Run. The constructor blocks until Run has
 * reported Ready or Failed, so callers can check Ready() straight away. The destructor has the
 * loop quit on its own thread and then joins it, after which the handler is not called any more.
 */
#include "support/FakeBus.h"

namespace testsupport {

PrivateBus::PrivateBus() {
    WriteFile(m_dir / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
              "<busconfig><type>session</type><listen>unix:dir=" +
                  m_dir.path() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>");
    ChildProcess::Options options;
    // The daemon prints its address on descriptor 1, which goes to the pipe despite quiet; its
    // error output is dropped.
    options.outputFd = 1;
    options.quiet = true;
    options.deathSignal = SIGTERM;
    m_daemon = ChildProcess({"dbus-daemon", "--config-file=" + (m_dir / "bus.conf"), "--nofork", "--nopidfile",
                             "--print-address=1"},
                            options);
    // Waiting for the address also waits for the daemon to listen. An empty answer, whether from a
    // failed start or a timeout, leaves Running() false.
    m_address = m_daemon.ReadLine(std::chrono::seconds(30));
    if (m_address.empty()) m_daemon.Stop();
}

// The daemon is waited for, so that it is gone when the test goes on.
PrivateBus::~PrivateBus() = default;

BusService::BusService(std::string address, std::string busName, std::string objectPath, std::string interfaceXml,
                       MethodHandler onMethod)
    : m_address(std::move(address)),
      m_busName(std::move(busName)),
      m_objectPath(std::move(objectPath)),
      m_interfaceXml(std::move(interfaceXml)),
      m_onMethod(std::move(onMethod)) {
    // Started in the body, when the mutex, the condition and the state that Run uses have been
    // constructed.
    m_thread = std::thread([this] { Run(); });
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_state != State::Starting; });
}

BusService::~BusService() {
    // Readable without the lock: Run sets it before it reports its state, and the constructor has
    // waited for that report. It is null after a failure, when the thread is finishing by itself.
    if (m_loop) {
        // The quit is queued in the context rather than called from here. If the loop has not
        // begun to run yet, the request waits for it instead of getting lost.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
    }
    m_thread.join();
}

bool BusService::Ready() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Ready;
}

void BusService::Run() {
    m_context = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration, so this must precede the registration for the handler to run on this thread.
    g_main_context_push_thread_default(m_context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(("<node>" + m_interfaceXml + "</node>").c_str(), nullptr);
    // With no property functions in the table, GDBus hands property reads to the method handler as
    // Get and GetAll.
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation,
           gpointer self) { static_cast<BusService*>(self)->m_onMethod(method, params, invocation); },
        nullptr, nullptr, {}};
    guint object = 0;
    bool ok = bus && node && node->interfaces && node->interfaces[0];
    if (ok) {
        // The object is registered before the name is requested, so a client that sees the name
        // appear finds the object there.
        object = g_dbus_connection_register_object(bus, m_objectPath.c_str(), node->interfaces[0], &vtable, this,
                                                   nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", m_busName.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        // Stays 0 when the call fails, which counts as not owning the name.
        uint32_t result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        ok = object != 0 && result == 1;  // the primary owner
    }
    if (ok) m_loop = g_main_loop_new(m_context, FALSE);
    {
        std::lock_guard lock(m_mutex);
        m_state = ok ? State::Ready : State::Failed;
    }
    m_cv.notify_all();
    if (ok) g_main_loop_run(m_loop);

    // Also reached after a failure, so each step checks what was actually created.
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (node) g_dbus_node_info_unref(node);
    if (m_loop) g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

} // namespace testsupport
