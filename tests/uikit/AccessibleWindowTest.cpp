// The objects of a real window: none made while no reader asks (the test
// runner starts programs without the accessibility bridge, as a desktop
// without a screen reader does); read as the bridge reads them, a reader
// may hold any of them (its lease) after the window closed, and each must
// then still answer as an object whose widget went.
#include <gtest/gtest.h>

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "KitTestSupport.h"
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

} // namespace a11ywindow
