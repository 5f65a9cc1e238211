// Real windows under Xvfb (skipped without a display): layouts shown in a
// GTK window, modal loops and their codes, queued calls that keep running
// inside a box's loop, key routing and typed text in the native entries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <gtk/gtk.h>

#include "KitTestSupport.h"
#include "core/MsgDispatch.h"
#include "uikit/DialogBuilder.h"
#include "uikit/Edit.h"
#include "uikit/List.h"
#include "uikit/Menu.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace {

// A window that listens to its own notifications and lets a test act from inside the modal loop.
// ShowModal blocks its caller, so what has to happen while the dialog runs goes into the hooks,
// and what happened is read afterwards from rec and keys.
class TestWnd : public CWindowWnd, public INotifyUI {
public:
    explicit TestWnd(const wchar_t* layout = L"dialog.xml") : m_layout(layout) {}
    CPaintManagerUI m_pm;
    kittest::Recorder rec;
    std::vector<int> keys;
    bool swallowEnterIn = true;
    std::function<void()> onInit;
    std::function<void(const std::wstring&)> onClick;

    // Records the message before acting on it, so rec holds a click even when that click closes
    // the window.
    void Notify(TNotifyUI& msg) override {
        rec.Notify(msg);
        if (msg.sType == L"windowinit") {
            // Centring comes before the hook, so a position the hook sets is the one that lasts.
            // The owner in OwnedDialogIsCentredOnItsOwner relies on this to end up at 100,80.
            CenterWindow();
            if (onInit) onInit();
        } else if (msg.sType == L"click") {
            // Without an onClick hook close_btn ends the dialog, and 7 is a code that the other
            // ways of closing in these tests do not give.
            if (onClick) onClick(msg.pSender->GetName());
            else if (msg.pSender->GetName() == L"close_btn") Close(7);
        }
    }

protected:
    void OnCreate() override {
        m_pm.Init(this);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(m_layout, L"", nullptr, &m_pm);
        // ASSERT_NE returns from this void function, so a layout that cannot be built is reported
        // with the builder's error and a null root does not get as far as AttachDialog.
        ASSERT_NE(root, nullptr) << builder.GetLastError();
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
    }
    // Notes the key before deciding about it, so a swallowed key still shows up in keys. Returning
    // true keeps the key from the native entry.
    bool OnKeyDown(int key, unsigned) override {
        keys.push_back(key);
        // The password dialog's rule: Enter in a password field does nothing.
        CControlUI* focus = m_pm.GetFocus();
        // The focus may be null, so it is tested before its name is read. Return in pwd1_code
        // gives true; 'A' there, or '1' in search_key, gives false and goes on to the entry.
        return swallowEnterIn && key == VK_RETURN && focus && focus->GetName() == L"pwd1_code";
    }

private:
    // Holds the pointer, not a copy, so the name must live as long as the window may still be
    // created. The string literals passed here do.
    const wchar_t* m_layout;
};

class WindowTest : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running. Quitting is a state of the whole process
    // that makes ShowModal return at once, so it is cleared before a test opens its windows.
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        uikit::ResetQuit();
        kittest::UseFixtureSkin();
    }
    // Runs fn once from the main loop after ms milliseconds. The function is moved to the heap
    // because it has to outlive this call, and the destroy callback frees it when the source goes.
    // Lambdas that capture by reference need their objects alive when the timer fires, which the
    // tests ensure by staying in a loop until then.
    static void Later(int ms, std::function<void()> fn) {
        auto* f = new std::function<void()>(std::move(fn));
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms),
                           [](gpointer p) { (*static_cast<std::function<void()>*>(p))(); return G_SOURCE_REMOVE; }, f,
                           [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
    // Runs the default main context for about ms milliseconds: Pump(30) sets the end 30000
    // microseconds ahead. The inner loop handles what is ready without blocking, and the short
    // sleep stops the outer one from spinning. A slow callback can make it run over.
    static void Pump(int ms) {
        gint64 end = g_get_monotonic_time() + ms * 1000;
        while (g_get_monotonic_time() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            g_usleep(2000);
        }
    }
    // Hands a made-up key press straight to the window widget, so it has been handled when the
    // call returns and the next line can check the result. The window must be realized, or it has
    // no GdkWindow to name.
    static void SendKey(GtkWidget* window, unsigned keyval) {
        GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        ev->key.keyval = keyval;
        ev->key.time = GDK_CURRENT_TIME;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        // A new event carries no device, and GTK expects one on a key event.
        gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
        gtk_widget_event(window, ev);
        gdk_event_free(ev);
    }
    // Takes the middle of the control's rectangle in whole numbers, so edges 10 and 31 give 20.
    // The name must exist in the layout, since the result of FindControl is used directly.
    static UiPoint Center(CPaintManagerUI& pm, const wchar_t* name) {
        UiRect r = pm.FindControl(name)->GetPos();
        return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

} // namespace

TEST_F(WindowTest, OpensFromItsLayoutAndReturnsTheCloseCode) {
    TestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"Quelora", 0x16C00000), nullptr);
    EXPECT_EQ(wnd.GetClientRect(), (UiRect{0, 0, 320, 200}));
    // The hook can still be set after Create, because windowinit comes when the window is run or
    // shown.
    wnd.onInit = [&] {
        Later(50, [&] {
            EXPECT_TRUE(wnd.IsVisible());
            // The press travels as a click notification to Notify, which finds no onClick hook and
            // calls Close(7); that code comes back from ShowModal.
            wnd.InjectButtonPress(Center(wnd.m_pm, L"close_btn"));
        });
    };
    EXPECT_EQ(wnd.ShowModal(), 7);
    EXPECT_EQ(wnd.rec.Of(L"windowinit").size(), 1u);
    EXPECT_EQ(wnd.rec.Of(L"click"), (std::vector<std::wstring>{L"close_btn"}));
    EXPECT_EQ(wnd.GetHWND(), nullptr);  // the native window is gone when the call returns
}

TEST_F(WindowTest, SystemCloseEndsWithZeroAndHiddenModalStillInitialises) {
    TestWnd wnd;
    wnd.Create(nullptr, L"Quelora");
    wnd.onInit = [&] {
        EXPECT_FALSE(wnd.IsVisible());  // run hidden: initialised all the same
        Later(30, [&] {
            // gtk_window_close does nothing to a window that is not realized, so the hidden dialog
            // is shown first.
            wnd.ShowWindow(true);
            // What the window manager does for Alt+F4 or the close button.
            gtk_window_close(GTK_WINDOW(wnd.GetHWND()));
        });
    };
    EXPECT_EQ(wnd.ShowModal(false), 0);
    EXPECT_EQ(wnd.rec.Of(L"windowinit").size(), 1u);
}

namespace {

// A window that receives queued calls and opens a modal box from one of them. OpenBox is then
// still on the stack while the Step calls arrive, so they can only run if the box's loop serves
// the queue.
class OwnerWnd : public TestWnd, public CMsgDispatch<OwnerWnd> {
public:
    std::vector<intptr_t> ran;
    // Stays -1 until the box has ended, which is what the test waits for.
    int boxResult = -1;
    // Starts as true, so the test fails if the box's onInit does not run.
    bool ownerTookInputDuringBox = true;
    std::function<void()> startWorker;

    // Logs 0, then blocks in ShowModal until Step(3) closes the box. The worker starts from the
    // box's windowinit, so no Step is posted before the box exists, and 0 comes first in ran.
    void OpenBox(intptr_t, intptr_t) {
        ran.push_back(0);
        TestWnd box;
        box.Create(this, L"Quelora");
        box.onInit = [&] {
            // The hold shows on the owner's child widget, so that is what is asked, not the window
            // itself.
            ownerTookInputDuringBox = gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(GetHWND())));
            startWorker();
        };
        // Set before ShowModal because Step reads it from inside that call, and cleared afterwards
        // because box is a local that is about to be destroyed.
        boxBeingShown = &box;
        boxResult = box.ShowModal();
        boxBeingShown = nullptr;
    }
    void Step(intptr_t n, intptr_t) {
        ran.push_back(n);
        if (n == 3 && boxBeingShown) boxBeingShown->Close(5);
    }
    TestWnd* boxBeingShown = nullptr;
};

} // namespace

TEST_F(WindowTest, QueuedCallsRunInsideABoxOpenedByAQueuedCall) {
    OwnerWnd owner;
    owner.Create(nullptr, L"Quelora");
    owner.ShowWindow(true);
    std::thread worker;
    // The thread object lives in the test, not in the hook, so it can be joined after the box has
    // gone.
    owner.startWorker = [&] {
        worker = std::thread([&] {
            for (intptr_t i = 1; i <= 3; ++i) owner.PostMsg(&OwnerWnd::Step, i, intptr_t{0});
        });
    };
    owner.PostMsg(&OwnerWnd::OpenBox, intptr_t{0}, intptr_t{0});
    // boxResult changes once ShowModal has returned, which takes Step(3), so by then the worker
    // has posted its last call and join has next to nothing to wait for.
    ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return owner.boxResult != -1; }, 60000));
    worker.join();
    EXPECT_EQ(owner.boxResult, 5);
    EXPECT_EQ(owner.ran, (std::vector<intptr_t>{0, 1, 2, 3}));
    EXPECT_FALSE(owner.ownerTookInputDuringBox);
    EXPECT_TRUE(gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(owner.GetHWND()))));
    owner.RevokePosts();
    owner.Close(0);
}

TEST_F(WindowTest, OwnerStaysHeldUntilItsLastDialogEnds) {
    TestWnd owner;
    owner.Create(nullptr, L"Quelora");
    owner.ShowWindow(true);
    auto ownerTakesInput = [&] { return gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(owner.GetHWND()))); };
    // These two start with values the checks reject, so a nested dialog that did not run cannot
    // pass.
    bool heldAfterSecond = false;
    int secondCode = -1;
    TestWnd first;
    first.Create(&owner, L"Quelora");
    first.onInit = [&] {
        // A second dialog on the same owner while the first one runs (a box
        // opened by a queued call inside a wait window's loop).
        Later(20, [&] {
            TestWnd second;
            second.Create(&owner, L"Quelora");
            second.onInit = [&] { Later(20, [&] { second.Close(3); }); };
            secondCode = second.ShowModal();
            // Read after the second loop has ended but inside the first one's. If the end of a
            // dialog simply released the owner, it would take input here.
            heldAfterSecond = !ownerTakesInput();
            first.Close(4);
        });
    };
    EXPECT_EQ(first.ShowModal(), 4);
    EXPECT_EQ(secondCode, 3);
    EXPECT_TRUE(heldAfterSecond) << "the first dialog still runs";
    EXPECT_TRUE(ownerTakesInput());
    owner.Close(0);
}

TEST_F(WindowTest, ProgramQuitEndsEveryNestedLoop) {
    TestWnd outer;
    outer.Create(nullptr, L"Quelora");
    int innerCode = -1;
    // The inner dialog runs in a timer callback of the outer loop. The quit comes from the
    // innermost loop and has to unwind both, giving 0 to each.
    outer.onInit = [&] {
        Later(10, [&] {
            TestWnd inner;
            inner.Create(&outer, L"Quelora");
            inner.onInit = [&] { Later(10, [] { uikit::QuitAllLoops(); }); };
            innerCode = inner.ShowModal();
        });
    };
    EXPECT_EQ(outer.ShowModal(), 0);
    EXPECT_EQ(innerCode, 0);
    TestWnd later;
    later.Create(nullptr, L"Quelora");
    EXPECT_EQ(later.ShowModal(), 0);  // returns at once while quitting
    uikit::ResetQuit();
}

TEST_F(WindowTest, KeysReachTheWindowFirstAndTypedTextReportsTextChanged) {
    TestWnd wnd;
    wnd.Create(nullptr, L"Quelora");
    wnd.onInit = [&] {
        Later(50, [&] {
            auto* search = static_cast<CEditUI*>(wnd.m_pm.FindControl(L"search_key"));
            auto* pwd = static_cast<CEditUI*>(wnd.m_pm.FindControl(L"pwd1_code"));
            ASSERT_NE(search->GetNativeEntry(), nullptr);
            EXPECT_TRUE(gtk_widget_get_visible(search->GetNativeEntry()));
            EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(pwd->GetNativeEntry())));  // password dots
            // The layout's hint and maximum length are the entry's own.
            EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(search->GetNativeEntry())), "请输入手机号码");
            EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(search->GetNativeEntry())), 11);

            // Focus the search box: its entry takes the keyboard and the kit
            // reports the focus by the control's name.
            search->SetFocus();
            // Focus arrives by way of the main loop, not within SetFocus, and SendKey gives keys
            // to the window, which passes them to whatever has the focus. Sending them sooner
            // could miss the entry.
            EXPECT_TRUE(kittest::PumpUntil(nullptr, [&] { return gtk_widget_has_focus(search->GetNativeEntry()); }));
            SendKey(wnd.GetHWND(), GDK_KEY_1);
            SendKey(wnd.GetHWND(), GDK_KEY_3);
            EXPECT_EQ(search->GetText(), L"13");
            EXPECT_EQ(wnd.rec.Of(L"textchanged"), (std::vector<std::wstring>{L"search_key", L"search_key"}));
            // Text the input method commits arrives the same way.
            gtk_entry_set_text(GTK_ENTRY(search->GetNativeEntry()), "中文");
            EXPECT_EQ(search->GetText(), L"中文");
            search->SetText(L"程序设置");  // set by the program: no notification
            // Three in all: two typed keys and one gtk_entry_set_text. SetText adds none, though
            // it does reach the native entry.
            EXPECT_EQ(wnd.rec.Of(L"textchanged").size(), 3u);
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(search->GetNativeEntry())), "程序设置");

            // Enter in the password field is swallowed by the window's handler;
            // the entry never sees it. Other keys reach the entry.
            gtk_widget_grab_focus(pwd->GetNativeEntry());
            // OnKeyDown decides by the kit's focus, so that must have followed the native grab
            // before Return is sent.
            EXPECT_TRUE(kittest::PumpUntil(nullptr, [&] { return wnd.m_pm.GetFocus() == pwd; }));
            SendKey(wnd.GetHWND(), GDK_KEY_Return);
            SendKey(wnd.GetHWND(), GDK_KEY_a);
            EXPECT_EQ(pwd->GetText(), L"a");
            // Keys are reported as virtual key codes, so a typed a is noted as 'A'. Return is in
            // the list although it was swallowed.
            EXPECT_EQ(wnd.keys, (std::vector<int>{'1', '3', VK_RETURN, 'A'}));

            std::string shot = std::string(QUELORA_BINARY_DIR) + "/uikit-window.png";
            // Gives pending drawing time to finish before the picture is taken. The picture is for
            // looking at; no check depends on it.
            Pump(100);
            GdkWindow* gw = gtk_widget_get_window(wnd.GetHWND());
            if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, 320, 200)) {
                gdk_pixbuf_save(pb, shot.c_str(), "png", nullptr, nullptr);
                g_object_unref(pb);
            }
            wnd.Close(1);
        });
    };
    EXPECT_EQ(wnd.ShowModal(), 1);
}

TEST_F(WindowTest, OwnedDialogIsCentredOnItsOwner) {
    TestWnd owner(L"layout.xml");
    owner.Create(nullptr, L"Quelora");
    owner.onInit = [&] { owner.MoveWindow(100, 80); };
    owner.ShowWindow(true);
    TestWnd box;
    box.Create(&owner, L"Quelora");
    // Called directly because the box is not shown, so no windowinit has centred it. Across: 100 +
    // (400 - 320) / 2 = 140; down: 80 + (300 - 200) / 2 = 130. Adding the box's size gives 460 and
    // 330.
    box.CenterWindow();
    // 400 x 300 owner at 100,80 and a 320 x 200 box: 140,130.
    EXPECT_EQ(box.GetWindowRect(), (UiRect{140, 130, 460, 330}));
    box.Close(0);
    owner.Close(0);
}

TEST_F(WindowTest, PopupMenuAndComboDropDownReportTheChosenItem) {
    TestWnd wnd(L"list.xml");
    wnd.Create(nullptr, L"Quelora");
    std::vector<std::wstring> chosen;
    CPopupMenu menu;
    menu.AddItem(L"show_main", L"显示主窗口");
    menu.AddSeparator();
    menu.AddItem(L"quit", L"退出程序");
    menu.AddItem(L"off", L"不可用", false);
    menu.SetOnChosen([&](const std::wstring& name) { chosen.push_back(name); });
    wnd.onInit = [&] {
        Later(30, [&] {
            menu.Popup(&wnd, 20, 20);
            Pump(30);
            EXPECT_TRUE(gtk_widget_get_visible(menu.GetMenu()));
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu.GetMenu()));
            // The separator counts as a child, so index 2 is quit: show_main, separator, quit,
            // off.
            ASSERT_EQ(g_list_length(items), 4u);
            gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 2)));
            g_list_free(items);
            // A disabled item is refused and does not reach the callback, so off is missing from
            // chosen at the end.
            EXPECT_FALSE(menu.Choose(L"off"));
            EXPECT_TRUE(menu.Choose(L"show_main"));

            // Space on the focused box opens it, as a click does.
            auto* combo = static_cast<CComboUI*>(wnd.m_pm.FindControl(L"sort"));
            combo->SetFocus();
            wnd.m_pm.KeyDown(VK_SPACE);
            Pump(30);
            // This list belongs to GTK and must not be freed, unlike the one
            // gtk_container_get_children returns.
            GList* menus = gtk_menu_get_for_attach_widget(gtk_bin_get_child(GTK_BIN(wnd.GetHWND())));
            ASSERT_NE(menus, nullptr);
            GList* entries = gtk_container_get_children(GTK_CONTAINER(g_list_last(menus)->data));
            ASSERT_EQ(g_list_length(entries), 3u);
            gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(entries, 1)));
            g_list_free(entries);
            // Activating an item from code does not close the menu as a click would, so it is
            // closed by hand.
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_list_last(menus)->data));
            EXPECT_EQ(combo->GetCurSel(), 1);
            EXPECT_EQ(wnd.rec.Of(L"itemselect"), (std::vector<std::wstring>{L"sort"}));
            wnd.Close(0);
        });
    };
    wnd.ShowModal();
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"quit", L"show_main"}));
}
