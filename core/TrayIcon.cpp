#include "core/TrayIcon.h"

#include <climits>
#include <cstring>
#include <exception>
#include <mutex>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include "core/Globals.h"
#include "platform/Text.h"

namespace {

constexpr const char* kIndicatorId = "quelora";
constexpr const char* kIconName = "quelora-tray";
constexpr const char* kAppName = "Quelora";

// The tray and the notification service are reached over the session bus.
// Without an address GLib would try to start a bus of its own, which must not
// happen behind a program's back (nor on a test machine): no known bus, no
// icon and no balloon.
bool SessionBusKnown() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::string bus = std::string(runtime) + "/bus";
    struct stat st {};
    return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Asks the status-notifier watcher whether a tray host (a panel that shows the
// icons) registered with it. No watcher, no answer in time or an answer of
// another shape all count as no host.
bool StatusNotifierHostRegistered() {
    if (!SessionBusKnown()) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    constexpr int kTimeoutMs = 1000;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// Characters that belong to the one before them: combining marks (variation
// selectors among them), emoji skin tones, and anything joined by U+200D.
bool JoinsPrevious(std::wstring_view text, size_t i) {
    auto c = static_cast<gunichar>(text[i]);
    auto prev = static_cast<gunichar>(text[i - 1]);
    return g_unichar_ismark(c) || c == 0x200D || prev == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF);
}

struct MenuEntry {
    CTrayIcon* tray;
    int id;
    bool activation;  // the icon's own entry, which stands for a click on the icon
};

void FreeMenuEntry(gpointer data, GClosure*) { delete static_cast<MenuEntry*>(data); }

// The tray and notification libraries warn on standard error when the
// desktop lacks a tray or a notification service; that is an expected state,
// so their messages go to the log instead.
void LogLibraryMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    QLOG(L"%s: %s", domain ? domain : "", message ? message : "");
}

void RouteLibraryMessagesToLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                     G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libnotify", "libayatana-appindicator"})
            g_log_set_handler(domain, levels, LogLibraryMessage, nullptr);
    });
}

} // namespace

CTrayIcon::~CTrayIcon() { DestroyIcons(); }

std::wstring CTrayIcon::CutText(std::wstring_view text, size_t maxChars) {
    if (text.size() <= maxChars) return std::wstring(text);
    size_t cut = maxChars;
    while (cut > 0 && JoinsPrevious(text, cut)) --cut;
    if (cut == 0) cut = maxChars;  // one joined run longer than the limit: it has to be parted
    return std::wstring(text.substr(0, cut));
}

void CTrayIcon::Init(std::string iconPng) {
    m_iconPng = std::move(iconPng);
    RouteLibraryMessagesToLog();
}

bool CTrayIcon::Create(const std::wstring& tip, MouseHandler onMouse) {
    m_tip = CutText(tip, kTipLength);
    m_onMouse = std::move(onMouse);
    m_created = true;
    if (m_indicator) {
        app_indicator_set_title(m_indicator, platform::ToUtf8(m_tip).c_str());
        BuildMenu();
    }
    return AddIcon();
}

void CTrayIcon::SetMenu(std::vector<MenuItem> items, CommandHandler onCommand) {
    m_menuItems = std::move(items);
    m_onCommand = std::move(onCommand);
    BuildMenu();
}

bool CTrayIcon::AddIcon() {
    if (!m_created) return false;
    m_added = true;
    if (!MakeIndicator()) return false;
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
}

bool CTrayIcon::HostPresent() const { return m_added && m_indicator && StatusNotifierHostRegistered(); }

void CTrayIcon::RemoveIcon() {
    m_added = false;
    if (m_indicator) app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
}

bool CTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned timeoutMs) {
    m_balloonTitle = CutText(title, kBalloonTitleLength);
    m_balloonText = CutText(text, kBalloonTextLength);
    if (!m_added || !SessionBusKnown()) return false;
    if (!notify_is_initted() && !notify_init(kAppName)) return false;

    if (m_bodyMarkup < 0) {
        if (GList* caps = notify_get_server_caps()) {
            // GLib's compare callback of another signature.
            m_bodyMarkup = g_list_find_custom(caps, "body-markup", reinterpret_cast<GCompareFunc>(strcmp)) ? 1 : 0;
            g_list_free_full(caps, g_free);
        }
    }
    std::string summary = platform::ToUtf8(m_balloonTitle);
    std::string body = platform::ToUtf8(m_balloonText);
    if (m_bodyMarkup == 1) {
        // A service that reads markup would take "<" and "&" in a file or
        // item name as tags; the text is shown as it is.
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        body = escaped;
        g_free(escaped);
    }
    const char* icon = EnsureIconFile() ? m_iconFile.c_str() : nullptr;
    // One notification object for the icon: showing it again replaces the
    // balloon still on screen instead of stacking a second one.
    if (!m_notification)
        m_notification = notify_notification_new(summary.c_str(), body.c_str(), icon);
    else
        notify_notification_update(m_notification, summary.c_str(), body.c_str(), icon);
    notify_notification_set_app_name(m_notification, kAppName);
    notify_notification_set_timeout(m_notification, static_cast<gint>(std::min<unsigned>(timeoutMs, INT_MAX)));
    GError* error = nullptr;
    if (!notify_notification_show(m_notification, &error)) {
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

void CTrayIcon::DestroyIcons() {
    if (m_indicator) {
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_indicator);
        m_indicator = nullptr;
    }
    if (m_menu) {
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
        m_menu = nullptr;
    }
    if (m_notification) {
        g_object_unref(m_notification);
        m_notification = nullptr;
    }
    if (!m_iconFolder.empty()) {
        g_unlink(m_iconFile.c_str());
        g_rmdir(m_iconFolder.c_str());
        m_iconFolder.clear();
        m_iconFile.clear();
    }
    m_created = false;
    m_added = false;
}

bool CTrayIcon::EnsureIconFile() {
    if (!m_iconFile.empty()) return true;
    if (m_iconPng.empty()) return false;
    // The tray and the notification service want a file; it goes into a
    // folder of our own that no other user can read or replace.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir();
    std::string folder = base + "/quelora-tray-XXXXXX";
    if (!g_mkdtemp_full(folder.data(), 0700)) return false;
    std::string file = folder + "/" + kIconName + ".png";
    if (!g_file_set_contents(file.c_str(), m_iconPng.data(), static_cast<gssize>(m_iconPng.size()), nullptr)) {
        g_rmdir(folder.c_str());
        return false;
    }
    m_iconFolder = folder;
    m_iconFile = file;
    return true;
}

bool CTrayIcon::MakeIndicator() {
    if (m_indicator) return true;
    if (!gdk_display_get_default() || !SessionBusKnown()) return false;
    // The icon by its file, not by a theme folder: with a theme folder the
    // library's fallback for desktops without a tray host reads past the end
    // of the theme's search path and crashes the program.
    if (EnsureIconFile())
        m_indicator = app_indicator_new(kIndicatorId, m_iconFile.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    else
        m_indicator = app_indicator_new(kIndicatorId, "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!m_indicator) return false;
    app_indicator_set_title(m_indicator, platform::ToUtf8(m_tip).c_str());
    BuildMenu();
    return true;
}

// The tray protocol shows the menu on a click and has no left-button message
// of its own. The first entry, named by the tip, stands for a click on the
// icon; it is also the icon's activation (a middle click on most hosts).
// The owner's entries follow.
void CTrayIcon::BuildMenu() {
    if (!m_indicator) return;
    GtkWidget* old = m_menu;
    m_menu = gtk_menu_new();
    g_object_ref_sink(m_menu);

    auto append = [this](const std::wstring& text, int id, bool activation) {
        GtkWidget* item = gtk_menu_item_new_with_label(platform::ToUtf8(text).c_str());
        g_signal_connect_data(item, "activate", G_CALLBACK(OnMenuActivate), new MenuEntry{this, id, activation},
                              FreeMenuEntry, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
        return item;
    };
    GtkWidget* iconEntry = append(m_tip.empty() ? std::wstring(L"Quelora") : m_tip, 0, true);
    if (!m_menuItems.empty()) gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), gtk_separator_menu_item_new());
    for (const MenuItem& item : m_menuItems) append(item.text, item.id, false);
    gtk_widget_show_all(m_menu);

    // The old activation entry is let go before its menu is replaced.
    app_indicator_set_secondary_activate_target(m_indicator, nullptr);
    app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
    app_indicator_set_secondary_activate_target(m_indicator, iconEntry);
    if (old) {
        gtk_widget_destroy(old);
        g_object_unref(old);
    }
}

void CTrayIcon::OnMenuActivate(GtkWidget*, void* data) {
    const MenuEntry entry = *static_cast<MenuEntry*>(data);
    if (entry.activation)
        entry.tray->ReportActivation();
    else
        entry.tray->ReportCommand(entry.id);
}

// The owner may quit or destroy the icon from inside its handler, so the
// handler is called on a copy and nothing of this object is touched after it.
// An exception must not unwind through GTK.
void CTrayIcon::ReportActivation() {
    MouseHandler handler = m_onMouse;
    if (!handler) return;
    try {
        handler(kIconId, kLeftButtonUp);
    } catch (const std::exception& e) {
        QLOG(L"tray click handler failed: %s", e.what());
    } catch (...) {
        QLOG(L"tray click handler failed");
    }
}

void CTrayIcon::ReportCommand(int id) {
    CommandHandler handler = m_onCommand;
    if (!handler) return;
    try {
        handler(id);
    } catch (const std::exception& e) {
        QLOG(L"tray menu handler failed: %s", e.what());
    } catch (...) {
        QLOG(L"tray menu handler failed");
    }
}
