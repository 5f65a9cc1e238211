#pragma once
// Helpers for tests of the client's windows: the real skin, a recorder of
// notifications, a main loop to run, and real input sent to a GTK window
// (under Xvfb). Header-only: the message box tests of core use it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "skins/SkinZip.h"
#include "uikit/Control.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace uitest {

inline void UseRealSkin() {
    std::string_view zip = skins::QueloraplaySkinZip();
    ASSERT_FALSE(zip.empty());
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
}

// Where pictures of the windows go for a person to look at.
inline std::string ScreenshotPath(const std::string& name) {
    std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

inline UiPoint Center(CControlUI* c) {
    const UiRect& r = c->GetPos();
    return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

struct Recorder : INotifyUI {
    struct Heard {
        std::wstring type;
        std::wstring sender;
    };
    std::vector<Heard> heard;
    void Notify(TNotifyUI& msg) override { heard.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : L""}); }
    std::vector<std::wstring> Types() const {
        std::vector<std::wstring> t;
        for (const auto& h : heard) t.push_back(h.type);
        return t;
    }
};

// Runs fn on the main loop after ms.
inline void Later(int ms, std::function<void()> fn) {
    auto* f = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        [](gpointer p) {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Ends every modal loop when a test's window is still open after ms, so that
// a step that failed to close it fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(int ms = 10000) {
        m_source = g_timeout_add(static_cast<guint>(ms), &Watchdog::Fire, this);
    }
    ~Watchdog() {
        if (!m_fired) g_source_remove(m_source);
        uikit::ResetQuit();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static gboolean Fire(gpointer self) {
        static_cast<Watchdog*>(self)->m_fired = true;
        ADD_FAILURE() << "the window was still open";
        uikit::QuitAllLoops();
        return G_SOURCE_REMOVE;
    }
    guint m_source = 0;
    bool m_fired = false;
};

inline void Pump(int ms) {
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_usleep(2000);
    }
}

// The bound only ends a wait for what never comes: a loaded machine takes
// its time, and a state that comes ends the wait at once.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {}
        g_usleep(1000);
    }
    return true;
}

// Handles the input sent through the X server's test extension (a
// connection apart from GTK's): a round trip puts every event it caused in this
// program's queue, and the main loop then takes all of them.
inline void TakeSentInput() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

// Until the window has drawn what it holds now: a redraw asked for, and
// the frame that paints it done. Its pixels are then the X server's to show.
inline bool PumpUntilDrawn(GtkWidget* window, int timeoutMs = 30000) {
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkFrameClock* clock = gw ? gdk_window_get_frame_clock(gw) : nullptr;
    if (!clock) return false;
    bool painted = false;
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
    gtk_widget_queue_draw(window);
    const bool drawn = PumpUntil([&] { return painted; }, timeoutMs);
    g_signal_handler_disconnect(clock, handler);
    return drawn;
}

// The shown top-level window that is transient for owner (nullptr: one
// without owner) and titled as given.
inline GtkWidget* FindShownWindow(GtkWidget* owner, const char* title) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(w)) || GTK_WIDGET(w) == owner) continue;
        if (owner && gtk_window_get_transient_for(w) != GTK_WINDOW(owner)) continue;
        const char* t = gtk_window_get_title(w);
        if (t && std::string(t) == title) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

inline GdkDevice* Pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

inline void SendKey(GtkWidget* window, unsigned keyval, unsigned state = 0) {
    GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    ev->key.keyval = keyval;
    ev->key.state = state;
    ev->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(window, ev);
    gdk_event_free(ev);
}

// A mouse event on the window's drawing layer at a client point.
inline void SendButton(GtkWidget* window, GdkEventType type, int x, int y, unsigned state = 0) {
    GtkWidget* layer = gtk_bin_get_child(GTK_BIN(window));
    GdkEvent* ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_layout_get_bin_window(GTK_LAYOUT(layer))));
    ev->button.button = 1;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.state = state;
    ev->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, Pointer());
    gtk_widget_event(layer, ev);
    gdk_event_free(ev);
}

inline void SendMotion(GtkWidget* window, int x, int y, unsigned state = 0) {
    GtkWidget* layer = gtk_bin_get_child(GTK_BIN(window));
    GdkEvent* ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(gtk_layout_get_bin_window(GTK_LAYOUT(layer))));
    ev->motion.x = x;
    ev->motion.y = y;
    ev->motion.state = state;
    ev->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, Pointer());
    gtk_widget_event(layer, ev);
    gdk_event_free(ev);
}

inline void SendScroll(GtkWidget* window, int x, int y, GdkScrollDirection direction) {
    GtkWidget* layer = gtk_bin_get_child(GTK_BIN(window));
    GdkEvent* ev = gdk_event_new(GDK_SCROLL);
    ev->scroll.window = GDK_WINDOW(g_object_ref(gtk_layout_get_bin_window(GTK_LAYOUT(layer))));
    ev->scroll.x = x;
    ev->scroll.y = y;
    ev->scroll.direction = direction;
    ev->scroll.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, Pointer());
    gtk_widget_event(layer, ev);
    gdk_event_free(ev);
}

inline void Click(GtkWidget* window, UiPoint p) {
    SendButton(window, GDK_BUTTON_PRESS, p.x, p.y);
    SendButton(window, GDK_BUTTON_RELEASE, p.x, p.y);
}

// What the window shows now, as the X server has it.
inline void SaveWindowShot(GtkWidget* window, const std::string& name) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return;
    int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
    if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, w, h)) {
        gdk_pixbuf_save(pb, ScreenshotPath(name).c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
}

} // namespace uitest
