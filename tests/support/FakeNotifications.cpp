/*
 * Answers the notification calls of a client program and keeps a record of each Notify. Calls
 * arrive in OnMethod on the bus service's thread, while a test reads copies through Calls() from
 * its own; the mutex guards the records and the id counter between them.
 */
#include "support/FakeNotifications.h"

namespace testsupport {

FakeNotificationService::FakeNotificationService(const std::string& address, bool bodyMarkup)
    : m_bodyMarkup(bodyMarkup),
      m_service(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "<interface name='org.freedesktop.Notifications'>"
                "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
                "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
                "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
                "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
                "<arg type='u' direction='out'/></method>"
                "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
                "</interface>",
                [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                    // Calls can arrive while the constructor is still running, because m_service
                    // starts its thread there. It is the last member, so the records and the mutex
                    // already exist.
                    OnMethod(method, params, invocation);
                }) {}

std::vector<FakeNotificationService::Call> FakeNotificationService::Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeNotificationService::OnMethod(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation) {
    if (name == "GetCapabilities") {
        GVariantBuilder caps;
        g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&caps, "s", "body");
        // Lets a test see how a client behaves with and without markup support in the body.
        if (m_bodyMarkup) g_variant_builder_add(&caps, "s", "body-markup");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (name == "Notify") {
        const gchar *app, *icon, *summary, *body;
        uint32_t replaces;
        int32_t timeout;
        // The & formats borrow strings owned by params, and the Call below copies them. Actions
        // and hints are skipped by passing null.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                      &timeout);
        Call call{app, icon, summary, body, replaces, timeout, 0};
        {
            std::lock_guard lock(m_mutex);
            // A replacement keeps the id it names; otherwise the counter moves on. Calls with
            // replaces 0, 1 and 0 on a new service get the ids 1, 1 and 2.
            call.id = replaces ? replaces : ++m_lastId;
            // Recorded before the reply is sent, so a client that has its answer can rely on the
            // call being in Calls().
            m_calls.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
    } else {
        // CloseNotification gets an empty reply and leaves the records as they are.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace testsupport
