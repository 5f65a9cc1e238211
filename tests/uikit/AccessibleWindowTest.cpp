// The objects of a real window: none made while no reader asks (the test
// runner starts programs without the accessibility bridge, as a desktop
// without a screen reader does); read as the bridge reads them, a reader
// may hold any of them (its lease) after the window closed, and each must
// then still answer as an object whose widget went; with the bridge itself
// running, a window closed at once is not left in its cache.
#include <gtest/gtest.h>

#include <atk/atk.h>
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "support/AccessibilityBus.h"
#include "support/FakeBus.h"
#include "support/ScopedEnv.h"
#include "uikit/PaintManager.h"

namespace a11ywindow {

const char* const kLayout =
    "<Window size=\"300,120\"><VerticalLayout>"
    "<Edit name=\"phone\" prompttext=\"请输入手机号码\" height=\"30\"/>"
    "<Edit name=\"pwd\" password=\"true\" prompttext=\"请输入密码\" height=\"30\"/>"
    "<Button name=\"ok_btn\" text=\"登录\" height=\"30\"/>"
    "</VerticalLayout></Window>";

// Every object below o, each with a reference of the reader's.
void Hold(AtkObject* o, std::vector<AtkObject*>& held) {
    for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(o, i);
        if (!child) continue;
        held.push_back(child);
        Hold(child, held);
    }
}

// What GLib, GTK and ATK complain of meanwhile.
struct Complaints {
    Complaints() { previous = g_log_set_default_handler(&Complaints::Heard, this); }
    ~Complaints() { g_log_set_default_handler(previous, nullptr); }
    static void Heard(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
            static_cast<Complaints*>(self)->heard.push_back(std::string(domain ? domain : "") + ": " + message);
    }
    GLogFunc previous;
    std::vector<std::string> heard;
};

TEST(AccessibleWindow, WithoutAReaderAWindowMakesNoObjects) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    kittest::LayoutWnd wnd(kLayout);
    ASSERT_NE(wnd.Create(nullptr, L"Quelora"), nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return gtk_widget_get_mapped(wnd.GetHWND()); }));
    // What a user does meanwhile tells the objects, were there any.
    CControlUI* phone = wnd.m_pm.FindControl(L"phone");
    phone->SetFocus();
    phone->SetText(L"13800000000");
    wnd.m_pm.FindControl(L"ok_btn")->SetEnabled(false);
    wnd.m_pm.FindControl(L"pwd")->SetVisible(false);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(wnd.m_pm.GetAccessibles(), nullptr);
    wnd.Close(0);
}

TEST(AccessibleWindow, ObjectsAReaderHoldsAfterTheWindowClosedSayTheyAreDefunct) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    auto* wnd = new kittest::LayoutWnd(kLayout);
    ASSERT_NE(wnd->Create(nullptr, L"Quelora"), nullptr);
    wnd->ShowWindow(true);
    std::vector<AtkObject*> held{ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(wnd->GetHWND())))};
    Hold(held[0], held);
    std::vector<std::string> kinds;
    for (AtkObject* o : held) kinds.push_back(atk_role_get_name(atk_object_get_role(o)));
    ASSERT_EQ(kinds, (std::vector<std::string>{"frame", "filler", "text", "password text", "push button"}));

    Complaints complaints;
    wnd->Close(0);
    kittest::PumpUntil(g_main_context_default(), [&] { return wnd->GetHWND() == nullptr; });
    for (AtkObject* o : held) {
        SCOPED_TRACE(G_OBJECT_TYPE_NAME(o));
        AtkStateSet* set = atk_object_ref_state_set(o);
        EXPECT_TRUE(ATK_IS_STATE_SET(set) && atk_state_set_contains_state(set, ATK_STATE_DEFUNCT));
        // Else the bridge may cache it, unwatched, and read it there once freed.
        EXPECT_TRUE(ATK_IS_STATE_SET(set) && atk_state_set_contains_state(set, ATK_STATE_TRANSIENT));
        if (set) g_object_unref(set);
        EXPECT_EQ(atk_object_get_n_accessible_children(o), 0);
        EXPECT_EQ(atk_object_ref_accessible_child(o, 0), nullptr);
    }
    EXPECT_EQ(complaints.heard, std::vector<std::string>{});
    for (AtkObject* o : held) g_object_unref(o);
    delete wnd;
}

// The accessibility bridge of a desktop with a screen reader, in this
// program for one test, on an accessibility bus of its own; its own calls
// are looked up, as the toolkit loads it.
class Bridge {
public:
    Bridge()
        : m_a11y(m_bus.Address()), m_address("DBUS_SESSION_BUS_ADDRESS", m_bus.Address()), m_on("NO_AT_BRIDGE", "0") {
        auto init = Symbol<int (*)(int*, char***)>("atk_bridge_adaptor_init");
        // What a reader's first call does: the bridge starts its cache.
        auto activate = Symbol<void (*)()>("spi_atk_activate");
        // A bridge without the parts this test reads fails it here, not
        // with a crash further on.
        m_running = m_a11y.Error().empty() && init && activate && m_cleanup && m_toPath && m_each &&
                    init(nullptr, nullptr) == 0;
        if (m_running) activate();
        m_running = m_running && Global("spi_global_cache") && Global("spi_global_register");
    }
    ~Bridge() {
        if (m_running) m_cleanup();
    }
    bool Running() const { return m_running; }
    // One of the bridge's functions or objects; null where it has none.
    template <typename T>
    static T Symbol(const char* name) {
        return reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
    }
    static void* Global(const char* name) {
        void** object = Symbol<void**>(name);
        return object ? *object : nullptr;
    }
    // What a reader's call for the object does: the bridge names it.
    void Name(AtkObject* o) { g_free(m_toPath(Global("spi_global_register"), G_OBJECT(o))); }
    // The addresses of the objects in the bridge's cache, which it hands
    // every reader that first calls.
    std::vector<void*> Cached() {
        std::vector<void*> out;
        m_each(Global("spi_global_cache"),
               [](gpointer key, gpointer, gpointer all) { static_cast<std::vector<void*>*>(all)->push_back(key); }, &out);
        return out;
    }

private:
    void (*m_cleanup)() = Symbol<void (*)()>("atk_bridge_adaptor_cleanup");
    gchar* (*m_toPath)(void*, GObject*) = Symbol<gchar* (*)(void*, GObject*)>("spi_register_object_to_path");
    void (*m_each)(void*, GHFunc, gpointer) = Symbol<void (*)(void*, GHFunc, gpointer)>("spi_cache_foreach");
    testsupport::PrivateBus m_bus;
    testsupport::AccessibilityBus m_a11y;
    testsupport::ScopedEnv m_address, m_on;
    bool m_running = false;
};

TEST(AccessibleWindow, AWindowClosedBeforeTheBridgesTurnIsNotLeftInItsCache) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    Bridge bridge;
    ASSERT_TRUE(bridge.Running());
    // Shown, named to a reader, and closed before the bridge's idle turn
    // (a wait window gone as soon as what it waited for came); freed once
    // the bridge's leases of it ran out.
    auto* wnd = new kittest::LayoutWnd(kLayout);
    ASSERT_NE(wnd->Create(nullptr, L"Quelora"), nullptr);
    wnd->ShowWindow(true);
    AtkObject* frame = gtk_widget_get_accessible(wnd->GetHWND());
    bridge.Name(frame);
    g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&frame));
    void* const address = frame;
    wnd->Close(0);
    EXPECT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return frame == nullptr; }, 90000)) << "its object freed";
    const std::vector<void*> cached = bridge.Cached();
    EXPECT_EQ(std::count(cached.begin(), cached.end(), address), 0) << "freed, yet in the cache";
    delete wnd;
}

} // namespace a11ywindow
