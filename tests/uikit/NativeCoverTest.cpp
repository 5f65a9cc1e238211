// Native children and the kit's order of painting, in a real window under
// Xvfb: an entry steps aside while anything the kit paints lies over its
// place (a floating bar, a pop-up panel, a bar sliding in) and comes back,
// with the keyboard where it was, once uncovered; what paints nothing over
// it leaves it alone.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "KitTestSupport.h"
#include "uikit/Edit.h"
#include "uikit/PaintManager.h"

namespace {

// An edit under a transparent overlay (it paints only a label far below the
// edit), a bar that opens over its left part and a panel over its right end.
const char* const kLayout =
    "<Window size=\"400,200\"><Container bkcolor=\"#FF303030\">"
    "<RichEdit name=\"box\" float=\"true\" pos=\"40,20,340,56\" bkcolor=\"#FFFFFFFF\" textcolor=\"#FF000000\""
    " tipvalue=\"搜索游戏\"/>"
    "<Container name=\"overlay\" float=\"true\" pos=\"0,0,400,200\">"
    "<Label float=\"true\" pos=\"20,160,200,190\" text=\"底部说明\" textcolor=\"#FFFFFFFF\"/></Container>"
    "<Container name=\"bar\" float=\"true\" pos=\"0,0,160,200\" bkcolor=\"#FF113355\" visible=\"false\"/>"
    "<Container name=\"panel\" float=\"true\" pos=\"300,40,380,140\" bkcolor=\"#FF553311\" visible=\"false\"/>"
    "</Container></Window>";

class NativeCoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_NE(wnd.Create(nullptr, L"Quelora"), nullptr);
        wnd.ShowWindow(true);
        ASSERT_TRUE(Settles(true));
    }
    void TearDown() override { wnd.Close(0); }

    CEditUI* Box() { return static_cast<CEditUI*>(wnd.m_pm.FindControl(L"box")); }
    GtkWidget* Entry() { return Box()->GetNativeEntry(); }
    bool EntryDrawn() { return Entry() && gtk_widget_get_visible(Entry()) && gtk_widget_get_mapped(Entry()); }
    void Show(const wchar_t* name, bool show) { wnd.m_pm.FindControl(name)->SetVisible(show); }
    // Until the window has been drawn again and the entry is drawn or not.
    bool Settles(bool drawn) {
        return kittest::PumpUntil(g_main_context_default(), [&] { return EntryDrawn() == drawn; }, 3000);
    }
    // The colour the X server shows at a point of the window.
    UiColor ScreenAt(UiPoint p) {
        kittest::PumpUntil(g_main_context_default(), [] { return false; }, 50);
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(wnd.GetHWND()), p.x, p.y, 1, 1);
        const guchar* px = gdk_pixbuf_read_pixels(pb);
        UiColor c = 0xFF000000u | (UiColor(px[0]) << 16) | (UiColor(px[1]) << 8) | px[2];
        g_object_unref(pb);
        return c;
    }
    void Type(unsigned keyval) {
        GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
        ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(wnd.GetHWND())));
        ev->key.keyval = keyval;
        ev->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(wnd.GetHWND(), ev);
        gdk_event_free(ev);
    }

    kittest::LayoutWnd wnd{kLayout};
};

} // namespace

TEST_F(NativeCoverTest, WhatPaintsOverTheEntryHidesItUntilItIsGone) {
    EXPECT_TRUE(EntryDrawn()) << "an overlay that paints nothing over the entry does not count";
    for (const wchar_t* cover : {L"bar", L"panel"}) {
        SCOPED_TRACE(uikit::Utf8(cover));
        Show(cover, true);
        ASSERT_TRUE(Settles(false));
        Show(cover, false);
        EXPECT_TRUE(Settles(true));
    }
    // The bar's colour, not the entry's hint, where the bar lies over the edit.
    Show(L"bar", true);
    ASSERT_TRUE(Settles(false));
    EXPECT_TRUE(kittest::Near(ScreenAt(UiPoint{80, 38}), 0xFF113355)) << std::hex << ScreenAt(UiPoint{80, 38});
    EXPECT_TRUE(kittest::Near(ScreenAt(UiPoint{300, 38}), 0xFFFFFFFF)) << "the rest of the edit, drawn by the kit";
}

TEST_F(NativeCoverTest, ABarSlidingInHidesTheEntryOnceItReachesIt) {
    CControlUI* bar = wnd.m_pm.FindControl(L"bar");
    bar->SetVisible(true);
    const int textLeft = Box()->GetTextRect().left;
    for (int right = 10; right <= 160; right += 30) {
        SCOPED_TRACE(right);
        bar->SetFloatPos(UiRect{right - 160, 0, right, 200});
        EXPECT_TRUE(Settles(right <= textLeft));
    }
}

TEST_F(NativeCoverTest, TypingGoesOnWhereItWasOnceTheEntryIsUncovered) {
    // The entry the window types into (whether or not the X server gave the
    // window the keyboard, which other programs on the display may hold).
    auto typingInEntry = [&] { return gtk_window_get_focus(GTK_WINDOW(wnd.GetHWND())) == Entry(); };
    Box()->SetFocus();
    ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), typingInEntry));
    Type(GDK_KEY_a);
    Type(GDK_KEY_b);
    Show(L"bar", true);
    ASSERT_TRUE(Settles(false));
    Show(L"bar", false);
    ASSERT_TRUE(Settles(true));
    EXPECT_TRUE(typingInEntry());
    Type(GDK_KEY_c);
    EXPECT_EQ(Box()->GetText(), L"abc") << "no key lost and nothing selected and replaced";
}

TEST_F(NativeCoverTest, TypingGoesOnInTheEntryOnceADialogThatHeldTheWindowEnds) {
    auto typingInEntry = [&] { return gtk_window_get_focus(GTK_WINDOW(wnd.GetHWND())) == Entry(); };
    Box()->SetFocus();
    ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), typingInEntry));
    Type(GDK_KEY_a);
    Type(GDK_KEY_b);
    // A wait window over the window for a moment, as a list reload runs one.
    kittest::LayoutWnd wait{kLayout};
    ASSERT_NE(wait.Create(&wnd, L"Quelora"), nullptr);
    g_timeout_add(
        20, [](gpointer w) { static_cast<kittest::LayoutWnd*>(w)->Close(1); return G_SOURCE_REMOVE; }, &wait);
    EXPECT_EQ(wait.ShowModal(), 1);
    EXPECT_TRUE(kittest::PumpUntil(g_main_context_default(), typingInEntry));
    Type(GDK_KEY_c);
    EXPECT_EQ(Box()->GetText(), L"abc") << "no key lost and nothing selected and replaced";
}
