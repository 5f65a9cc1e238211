// The main window's navigation as a person meets it, in a real window under
// Xvfb fed with pointer events on its layer: the wide bar opens wherever the
// pointer comes into the narrow one and closes when it leaves the wide one;
// the search box's native entry never draws over the open bar and comes back
// when it closes; the account menu is there only for a signed-in user.
#include "ui/MainWndTestSupport.h"
#include "uikit/Edit.h"

using namespace mainwndtest;

namespace {

class MainWndNav : public ShownMainWndTest {
protected:
    // Signed in and drawn once.
    void OpenAndDraw() {
        OpenSignedIn();
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(SearchEntry()); }));
    }
    bool Shown(const wchar_t* name) { return Find(name)->IsVisible(); }
    GtkWidget* SearchEntry() {
        auto* edit = static_cast<CEditUI*>(Find(L"search_key"));
        return edit->GetNativeEntry() ? edit->GetNativeEntry() : GTK_WIDGET(wnd->GetHWND());
    }
    bool EntryDrawn() { return gtk_widget_get_visible(SearchEntry()) && gtk_widget_get_mapped(SearchEntry()); }

    // The pointer moved to a point of the window, or to a control's middle
    // (laid out as it is now).
    void MoveTo(UiPoint p) {
        uitest::SendMotion(wnd->GetHWND(), p.x, p.y);
        uitest::Pump(10);
    }
    void MoveTo(const wchar_t* name) {
        wnd->m_pm.UpdateLayout();
        ASSERT_TRUE(Find(name)->IsVisible()) << platform::ToUtf8(name);
        MoveTo(uitest::Center(Find(name)));
    }
    // The pointer went out of the window at a point of its edge.
    void LeaveAt(UiPoint p) {
        GtkWidget* layer = gtk_bin_get_child(GTK_BIN(wnd->GetHWND()));
        GdkEvent* ev = gdk_event_new(GDK_LEAVE_NOTIFY);
        ev->crossing.window = GDK_WINDOW(g_object_ref(gtk_layout_get_bin_window(GTK_LAYOUT(layer))));
        ev->crossing.x = p.x;
        ev->crossing.y = p.y;
        ev->crossing.mode = GDK_CROSSING_NORMAL;
        ev->crossing.detail = GDK_NOTIFY_NONLINEAR;
        ev->crossing.time = GDK_CURRENT_TIME;
        gdk_event_set_device(ev, uitest::Pointer());
        gtk_widget_event(layer, ev);
        gdk_event_free(ev);
        uitest::Pump(10);
    }

    // A key pressed on the keyboard: with its key code, which the entry's
    // editing keys (Backspace) are bound to.
    void Press(unsigned keyval) {
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n);
        GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
        ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(wnd->GetHWND())));
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        ev->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(wnd->GetHWND(), ev);
        gdk_event_free(ev);
        g_free(keys);
    }

    static constexpr UiPoint kContent{600, 450};        // the game library, right of both bars
    static constexpr UiPoint kNarrowBackground{5, 450};  // the narrow bar between its buttons
};

} // namespace

TEST_F(MainWndNav, TheWideBarOpensWhereverThePointerEntersTheNarrowOneAndClosesWhenItLeaves) {
    OpenAndDraw();
    const wchar_t* const wideBarParts[] = {L"all_game_btn_exp", L"all_apps_btn", L"add_my_game", L"expand_user_btn"};
    struct Entry {
        const char* what;
        std::function<void()> enter;
    } entries[] = {
        {"bare background", [&] { MoveTo(kNarrowBackground); }},
        {"the games icon", [&] { MoveTo(L"all_game_btn"); }},
        {"the avatar", [&] { MoveTo(L"user_btn"); }},
        {"the strip of the user's games", [&] { MoveTo(L"add_btn"); }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        MoveTo(kContent);
        ASSERT_FALSE(Shown(L"expand_nav_layout"));
        e.enter();
        EXPECT_TRUE(Shown(L"expand_nav_layout"));
        for (const wchar_t* part : wideBarParts) {
            MoveTo(part);
            EXPECT_TRUE(Shown(L"expand_nav_layout")) << "over " << platform::ToUtf8(part);
        }
        MoveTo(kContent);
        EXPECT_FALSE(Shown(L"expand_nav_layout"));
    }

    // Out of the window from the wide bar: closed as well.
    MoveTo(L"all_game_btn");
    ASSERT_TRUE(Shown(L"expand_nav_layout"));
    LeaveAt(UiPoint{0, 116});
    EXPECT_FALSE(Shown(L"expand_nav_layout"));
}

TEST_F(MainWndNav, TheSearchBoxStepsAsideWhileTheWideBarCoversItAndComesBackAfter) {
    OpenAndDraw();
    Find(L"search_key")->SetEnabled(true);  // as the catalogue enables it
    ASSERT_TRUE(uitest::PumpUntil([&] { return EntryDrawn(); }));
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "main-window-nav-closed");

    MoveTo(kNarrowBackground);
    ASSERT_TRUE(Shown(L"expand_nav_layout"));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !EntryDrawn(); })) << "the entry would draw its hint over the bar's title";
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "main-window-nav-open");

    // Where the bar covers the search box, the screen shows what the kit
    // paints there: the bar and its title, no hint and no entry.
    const UiRect covered = Find(L"search_key")->GetPos().Intersect(Find(L"expand_nav_layout")->GetPos());
    ASSERT_FALSE(covered.IsEmpty());
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(gtk_widget_get_window(wnd->GetHWND()), covered.left, covered.top,
                                                   covered.Width(), covered.Height());
    ASSERT_NE(screen, nullptr);
    cairo_surface_t* kit = wnd->m_pm.RenderToSurface();
    const int stride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
    const guchar* px = gdk_pixbuf_read_pixels(screen);
    cairo_surface_flush(kit);
    const unsigned char* kitPx = cairo_image_surface_get_data(kit);
    const int kitStride = cairo_image_surface_get_stride(kit);
    int differing = 0;
    for (int y = 0; y < covered.Height(); ++y) {
        for (int x = 0; x < covered.Width(); ++x) {
            const guchar* p = px + y * stride + x * channels;
            uint32_t k = *reinterpret_cast<const uint32_t*>(kitPx + (covered.top + y) * kitStride + (covered.left + x) * 4);
            int dr = std::abs(int(p[0]) - int((k >> 16) & 0xFF)), dg = std::abs(int(p[1]) - int((k >> 8) & 0xFF)),
                db = std::abs(int(p[2]) - int(k & 0xFF));
            if (std::max({dr, dg, db}) > 48) ++differing;
        }
    }
    cairo_surface_destroy(kit);
    g_object_unref(screen);
    EXPECT_EQ(differing, 0) << "pixels of the covered part that the kit did not paint";

    MoveTo(kContent);
    EXPECT_FALSE(Shown(L"expand_nav_layout"));
    EXPECT_TRUE(uitest::PumpUntil([&] { return EntryDrawn(); })) << "uncovered, the entry is back";
}

TEST_F(MainWndNav, TheAccountMenuIsThereOnlyForASignedInUser) {
    auto expectSignedOut = [&](const char* when) {
        SCOPED_TRACE(when);
        wnd->m_pm.UpdateLayout();
        EXPECT_FALSE(Shown(L"user_btn"));
        MoveTo(kNarrowBackground);
        ASSERT_TRUE(Shown(L"expand_nav_layout"));
        EXPECT_FALSE(Shown(L"expand_user_btn"));
        // Where the avatar would be, a click opens no menu.
        uitest::Click(wnd->GetHWND(), UiPoint{60, 736});
        EXPECT_FALSE(Shown(L"user_menu"));
        MoveTo(kContent);
    };
    wnd->login = [&] {
        expectSignedOut("before the first sign-in");
        uitest::SaveWindowShot(wnd->GetHWND(), "main-window-before-sign-in");
        return 1;
    };
    Open();
    ASSERT_TRUE(WaitForLogins(1));
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(wnd->GetHWND())); }));

    // Signed in: the avatar opens the menu.
    g_Data.SetUserName("13800000000");
    MoveTo(kNarrowBackground);
    uitest::Click(wnd->GetHWND(), uitest::Center(Find(L"expand_user_btn")));
    EXPECT_TRUE(Shown(L"user_menu"));
    EXPECT_EQ(Find(L"username")->GetText(), L"13800000000");

    // The service ends the session: menu and avatars go until the next sign-in.
    wnd->login = [&] {
        EXPECT_FALSE(Shown(L"user_menu"));
        expectSignedOut("after the session ended");
        return 1;
    };
    wnd->PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
    ASSERT_TRUE(WaitForLogins(2));
    EXPECT_TRUE(Shown(L"user_btn"));
}

TEST_F(MainWndNav, TheSearchBoxKeepsTheKeyboardThroughAListReload) {
    OpenAndDraw();
    wnd->LoadHomeLists(0, 0);  // as the login window does after a sign-in
    // Enabled once the first category answer's pictures are checked.
    ASSERT_TRUE(uitest::PumpUntil([&] { return Find(L"search_key")->IsEnabled(); }, 60000));
    auto typing = [&] { return gtk_window_get_focus(GTK_WINDOW(wnd->GetHWND())) == SearchEntry(); };
    Find(L"search_key")->SetFocus();
    ASSERT_TRUE(uitest::PumpUntil(typing));
    const void* shown = wnd->tilePages.back().items.get();
    Press(GDK_KEY_a);
    // Emptied, the box brings the whole list back, with the wait window
    // while its pictures are checked.
    Press(GDK_KEY_BackSpace);
    ASSERT_EQ(Find(L"search_key")->GetText(), L"");
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return wnd->tilePages.back().items.get() != shown && !wnd->IsTileQueryBusy(); }, 60000));
    EXPECT_TRUE(typing());
    Press(GDK_KEY_b);
    EXPECT_EQ(Find(L"search_key")->GetText(), L"b");
}
