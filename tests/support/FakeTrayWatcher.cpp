/*
 * Plays the watcher with which tray icons register, and reports its state through D-Bus
 * properties. OnMethod runs on the bus service's thread and handles both registrations and
 * property reads; Property builds the values for Get and GetAll alike. The registered items are
 * shared with the test's thread under the mutex, and Items() hands out a copy.
 */
#include "support/FakeTrayWatcher.h"

namespace testsupport {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

} // namespace

FakeTrayWatcher::FakeTrayWatcher(const std::string& address, bool hostRegistered)
    : m_hostRegistered(hostRegistered),
      m_service(address, kInterface, "/StatusNotifierWatcher",
                "<interface name='org.kde.StatusNotifierWatcher'>"
                "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
                "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
                "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
                "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
                "<property name='ProtocolVersion' type='i' access='read'/>"
                "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
                "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
                "<signal name='StatusNotifierHostRegistered'/>"
                "</interface>",
                [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                    OnMethod(method, params, invocation);
                }) {}

std::vector<std::string> FakeTrayWatcher::Items() {
    std::lock_guard lock(m_mutex);
    return m_items;
}

// Returns a new floating value, which the reply it is packed into takes over. Null means the name
// is unknown, and callers must handle that before packing.
GVariant* FakeTrayWatcher::Property(const std::string& name) {
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(m_hostRegistered.load());
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    if (name == "RegisteredStatusNotifierItems") {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        // Items() takes the lock itself, so Property must not be called with the mutex held.
        for (const std::string& item : Items()) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }
    return nullptr;
}

// Property reads come here too (the service leaves them to the method handler).
void FakeTrayWatcher::OnMethod(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation) {
    if (name == "RegisterStatusNotifierItem") {
        const gchar* item = nullptr;
        g_variant_get(params, "(&s)", &item);
        {
            std::lock_guard lock(m_mutex);
            // The text is stored as the client sent it, in order of arrival; registering twice
            // gives two entries. The copy is needed because the string belongs to params.
            m_items.emplace_back(item);
        }
        // Sent after the item is stored and the lock released, so a client that has its reply is
        // already in the list.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Get") {
        const gchar *interface = nullptr, *property = nullptr;
        g_variant_get(params, "(&s&s)", &interface, &property);
        // The interface name is read but not compared; the property name alone decides the answer.
        GVariant* value = Property(property);
        if (value)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        else
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownProperty",
                                                       property);
    } else if (name == "GetAll") {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
        // Property knows these three names, so no null reaches the builder. A name added here must
        // be added there as well.
        for (const char* property : {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
            g_variant_builder_add(&all, "{sv}", property, Property(property));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    } else {
        // Registering a host ends up here: it is acknowledged, but changes neither the items nor
        // the host flag.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace testsupport
