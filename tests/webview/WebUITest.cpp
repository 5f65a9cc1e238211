// The web control in a real window under Xvfb (skipped without a display),
// loading the stand-in service's pages over its TLS: the bridge's token only
// on the service's own origin, web addresses only, "close" reaching the
// owner; F5, Ctrl + wheel zoom, new windows loading in place, the view
// following its control. Plus the transparency rule, which needs no display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

#include "support/Standin.h"
#include "support/TempDir.h"
#include "platform/Text.h"
#include "uikit/Container.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "webview/JsCallBridge.h"
#include "webview/WebContext.h"
#include "webview/WebUI.h"

namespace {

// The engine keeps its data under the data folder: a test folder here, set
// before the first view makes the engine's context (and starts the engine's
// processes, which take the environment with them).
class EngineDataEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<testsupport::TempDir>();
        setenv("XDG_DATA_HOME", m_dir->path().c_str(), 1);
        // The cache lies inside the same test folder, so both variables lead to one place.
        setenv("XDG_CACHE_HOME", (*m_dir / "cache").c_str(), 1);
    }
    // Runs after the last test of the program; from then on Path() answers an empty string.
    void TearDown() override { m_dir.reset(); }
    static std::string Path() { return m_dir ? m_dir->path() : std::string(); }

private:
    // Static because googletest owns the environment object, while tests reach the folder through
    // Path() without an instance.
    static inline std::unique_ptr<testsupport::TempDir> m_dir;
};

// Registered while globals are initialised, so it is in place before the tests run. Googletest
// takes ownership of the object; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const g_engineData =
    ::testing::AddGlobalTestEnvironment(new EngineDataEnvironment);

// A window filled by a single web control. Both pointers are null until Create() has run
// OnCreate(), and they only borrow: the controls belong to the tree attached to the paint manager.
class WebWnd : public CWindowWnd {
public:
    CPaintManagerUI pm;
    CVerticalLayoutUI* root = nullptr;
    CWebUI* web = nullptr;

protected:
    void OnCreate() override {
        pm.Init(this);
        root = new CVerticalLayoutUI;
        web = new CWebUI;
        web->SetName(L"WebDisplayUI");
        root->Add(web);
        pm.AttachDialog(root);
        // The rectangle test computes its expected sizes from these 480 by 320.
        pm.SetInitSize(480, 320);
    }
};

// Waiting for the page is waiting for other processes; the limit is generous
// for sanitizer builds on slow machines and is only reached on failure.
constexpr int kWaitMs = 60000;

// Turns the main loop until the condition holds and answers false when the time runs out. The
// condition is checked before the first turn, so one that is already true runs no events at all.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// A condition that never holds makes this a plain wait. Tests use it to give an unwanted event,
// such as a second close or a refused navigation, time to show up before they check that it did
// not.
void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Text with a malformed escape becomes an empty string, as GLib answers null for it.
std::string Unescape(const std::string& text) {
    char* s = g_uri_unescape_string(text.c_str(), nullptr);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Events made by hand carry no input device, so the senders below set one of these on each event.
GdkDevice* Pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }
GdkDevice* Keyboard() { return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())); }

class WebUITest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        uikit::ResetQuit();
        m_standin = &testsupport::Standin::Shared();
        // The window exists as an object first, but web() may be used only after Create() has
        // filled it.
        m_wnd = std::make_unique<WebWnd>();
        ASSERT_NE(m_wnd->Create(nullptr, L"web"), nullptr);
        m_wnd->ShowWindow(true);
        ASSERT_NE(web()->GetWebView(), nullptr);
        web()->onTitleChanged = [this](CWebUI*, const std::wstring& title) {
            m_titles.push_back(platform::ToUtf8(title));
        };
        web()->onLoadingFinish = [this](CWebUI*, const std::wstring& url, WebLoadResult result, const std::wstring& why) {
            // Both lists grow together, so one index gives a load's address and result in m_loads
            // and its reason in m_loadErrors.
            m_loads.push_back({platform::ToUtf8(url), result});
            m_loadErrors.push_back(platform::ToUtf8(why));
        };
    }
    void TearDown() override {
        // Also runs after a skipped SetUp(), when there is no window. The window is closed first,
        // then the bridge goes, and the window object that the bridge's control belonged to goes
        // last.
        if (m_wnd) m_wnd->Close(0);
        m_bridge.reset();
        m_wnd.reset();
    }

    CWebUI* web() { return m_wnd->web; }
    GtkWidget* view() { return GTK_WIDGET(web()->GetWebView()); }
    std::string Title() { return platform::ToUtf8(web()->GetTitle()); }

    // A bridge for the service's own pages (the primary origin), recording.
    void AttachBridge(const std::string& token) {
        CJsCallBridge::Options options;
        // Only the primary address counts as the service, which makes the fallback port a foreign
        // origin for the tests.
        options.serviceAddresses = {m_standin->PrimaryBase()};
        options.token = [token] { return token; };
        options.onClose = [this] { ++m_closes; };
        options.openUri = [this](const std::string& uri) { m_opened.push_back(uri); };
        // The new bridge is built before the old one is destroyed, and it attaches only after
        // that. Tests call this before Load(), so the bridge is in place when the page's scripts
        // run.
        m_bridge = std::make_unique<CJsCallBridge>(options);
        ASSERT_TRUE(m_bridge->Attach(web()));
    }

    void Load(const std::string& url) { web()->LoadUrl(platform::FromUtf8(url)); }

    // Waits until the current title starts with the prefix. The title of the page before counts
    // too, so when two pages share a prefix the caller has to wait for something that tells them
    // apart first. On a timeout it reports the loads seen so far.
    bool WaitForTitle(const std::string& prefix) {
        bool ok = PumpUntil([&] { return Title().rfind(prefix, 0) == 0; });
        if (!ok) {
            ADD_FAILURE() << "title \"" << Title() << "\" at " << platform::ToUtf8(web()->GetUrl()) << "; loads:";
            for (size_t i = 0; i < m_loads.size(); ++i)
                ADD_FAILURE() << "  " << m_loads[i].first << " " << int(m_loads[i].second) << " " << m_loadErrors[i];
        }
        return ok;
    }

    // The answers the token page shows: plain, with a parameter, other case.
    std::vector<std::string> TokenAnswers() {
        std::vector<std::string> parts;
        // Needs a title that already starts with "token:", so call it after WaitForTitle(). The
        // rest is split at colons and each part is unescaped only afterwards, so an escaped colon
        // inside a token does not split it. "token:::undefined" gives two empty strings and
        // "undefined".
        std::string t = Title().substr(std::string("token:").size());
        size_t start = 0;
        for (size_t pos; (pos = t.find(':', start)) != std::string::npos; start = pos + 1)
            parts.push_back(Unescape(t.substr(start, pos - start)));
        // The last answer has no colon behind it, so the loop leaves it over.
        parts.push_back(Unescape(t.substr(start)));
        return parts;
    }

    void SendKey(unsigned keyval) {
        // Through the window, as the keyboard delivers it: the window sees it
        // first, then the focused page.
        GdkWindow* window = gtk_widget_get_window(m_wnd->GetHWND());
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* ev = gdk_event_new(type);
            // gdk_event_free() releases the event's window, so the event needs a reference of its
            // own; the wheel and click events below do the same.
            ev->key.window = GDK_WINDOW(g_object_ref(window));
            ev->key.keyval = keyval;
            ev->key.time = GDK_CURRENT_TIME;
            GdkKeymapKey* keys = nullptr;
            gint n = 0;
            // A real key press carries the keycode of the physical key as well as the key value.
            // It is looked up in the current keymap and stays zero when no key produces that
            // value.
            if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                                  &n) && n > 0)
                ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            g_free(keys);
            gdk_event_set_device(ev, Keyboard());
            // GTK's main dispatcher starts at the top-level window, whereas Wheel() and Click()
            // hand their events straight to the view.
            gtk_main_do_event(ev);
            gdk_event_free(ev);
        }
    }

    // A wheel notch over the page; true when something took it.
    bool Wheel(GdkScrollDirection direction, unsigned state) {
        GdkEvent* ev = gdk_event_new(GDK_SCROLL);
        ev->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view())));
        ev->scroll.direction = direction;
        ev->scroll.state = state;
        // A point inside the view, near its top left corner.
        ev->scroll.x = 20;
        ev->scroll.y = 20;
        ev->scroll.time = GDK_CURRENT_TIME;
        gdk_event_set_device(ev, Pointer());
        // The return value tells whether a handler stopped the event, which is how the zoom test
        // sees that a turn with Ctrl was consumed.
        bool taken = gtk_widget_event(view(), ev);
        gdk_event_free(ev);
        return taken;
    }

    // A press and a release at one point, in the coordinates of the view's own window.
    void Click(int x, int y) {
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* ev = gdk_event_new(type);
            ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view())));
            ev->button.button = 1;
            ev->button.x = x;
            ev->button.y = y;
            ev->button.time = GDK_CURRENT_TIME;
            // On a release the state describes the moment before it, when the button was still
            // down.
            if (type == GDK_BUTTON_RELEASE) ev->button.state = GDK_BUTTON1_MASK;
            gdk_event_set_device(ev, Pointer());
            gtk_widget_event(view(), ev);
            gdk_event_free(ev);
        }
    }

    // Shared by all tests and not owned here.
    testsupport::Standin* m_standin = nullptr;
    std::unique_ptr<WebWnd> m_wnd;
    std::unique_ptr<CJsCallBridge> m_bridge;
    std::vector<std::string> m_titles;
    std::vector<std::pair<std::string, WebLoadResult>> m_loads;
    std::vector<std::string> m_opened;
    int m_closes = 0;
    std::vector<std::string> m_loadErrors;  // beside m_loads: why each load failed
};

TEST_F(WebUITest, ServicePageGetsTheTokenOverTheTestCaAndKeepsDataInTheUserFolder) {
    // Quotes, a closing script tag and Chinese text: the token has to survive both the script
    // literal and the page's title.
    const std::string token = "tok \"1\" </script> \xe4\xbb\xa4";
    AttachBridge(token);
    std::string url = m_standin->Url("/pages/jscall-token.html");
    Load(url);
    ASSERT_TRUE(WaitForTitle("token:")) << Title();
    // The third answer is for the command in another case, which the token script does not answer.
    EXPECT_EQ(TokenAnswers(), (std::vector<std::string>{token, token, "undefined"}));
    EXPECT_EQ(platform::ToUtf8(web()->GetUrl()), url);
    // The title can arrive before the load has finished, so the end of the load is waited for
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return !m_loads.empty(); }));
    EXPECT_EQ(m_loads.back(), std::make_pair(url, WebLoadResult::Succeeded));
    // The listener must have heard the same title that the control now reports.
    EXPECT_NE(std::find(m_titles.begin(), m_titles.end(), Title()), m_titles.end());

    std::string folder = webview::EngineDataFolder();
    EXPECT_EQ(folder, EngineDataEnvironment::Path() + "/queloraplay/webkit");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The folder is open to its owner alone; the mask strips the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WebUITest, PageOfAnotherOriginGetsNoToken) {
    AttachBridge("secret-token");
    // The fallback port: same server, same pages, another origin.
    Load(m_standin->FallbackBase() + "/pages/jscall-token.html");
    ASSERT_TRUE(WaitForTitle("token:")) << Title();
    EXPECT_EQ(TokenAnswers(), (std::vector<std::string>{"", "", "undefined"}));

    // Back on the service's own page it is there again.
    Load(m_standin->Url("/pages/jscall-token.html?again"));
    // The query makes the second address different from the first, so this wait ends only once the
    // control has moved on from the foreign page.
    ASSERT_TRUE(PumpUntil([&] { return web()->GetUrl().find(L"again") != std::wstring::npos; }));
    ASSERT_TRUE(WaitForTitle("token:secret-token")) << Title();
}

TEST_F(WebUITest, JumpUrlOpensOnlyHttpAndHttpsAddresses) {
    AttachBridge("t");
    Load(m_standin->Url("/pages/jscall-jump.html"));
    // The wait ends at the address ending in "last". Comparing the whole list then shows what came
    // through before it and in which order; the second entry keeps its own bar, "q=1|2".
    ASSERT_TRUE(PumpUntil([&] { return !m_opened.empty() && m_opened.back() == "https://example.com/last"; }));
    EXPECT_EQ(m_opened, (std::vector<std::string>{"http://example.com/a", "https://example.com/b?q=1|2",
                                                  "https://example.com/last"}));
    EXPECT_EQ(m_closes, 0);
}

TEST_F(WebUITest, CloseReachesTheOwner) {
    // A later bridge takes over the control from an earlier one (gone).
    AttachBridge("first");
    // Both bridges count into m_closes, so a close heard by the replaced one as well would make 2.
    AttachBridge("t");
    Load(m_standin->Url("/pages/jscall-close.html"));
    ASSERT_TRUE(PumpUntil([&] { return m_closes > 0; }));
    ASSERT_TRUE(WaitForTitle("closing"));
    // Leaves time for a second delivery, which would spoil the count checked next.
    PumpFor(200);
    EXPECT_EQ(m_closes, 1);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(WebUITest, F5ReloadsAndNeverReachesThePage) {
    Load(m_standin->Url("/pages/reload.html"));
    ASSERT_TRUE(WaitForTitle("loads=1 keys="));
    // The kit's focus on the control puts the keyboard on the page.
    m_wnd->pm.SetFocus(web());
    // The key is sent through the window, so it reaches the page only while the view holds the GTK
    // focus.
    EXPECT_TRUE(gtk_widget_is_focus(view()));
    SendKey(GDK_KEY_a);
    ASSERT_TRUE(WaitForTitle("loads=1 keys=a,")) << Title();
    SendKey(GDK_KEY_F5);
    ASSERT_TRUE(WaitForTitle("loads=2")) << Title();
    // The page lists the keys it received in its title. The list is still "a," after the reload,
    // so F5 caused the reload without being seen by the page.
    EXPECT_EQ(Title(), "loads=2 keys=a,");

    // F5 routed by the kit to the focused control reloads as well.
    m_wnd->pm.KeyDown(VK_F5);
    ASSERT_TRUE(WaitForTitle("loads=3")) << Title();
}

TEST_F(WebUITest, CtrlWheelZoomsInStepsWithinBoundsAndNeverScrolls) {
    Load(m_standin->Url("/pages/reload.html"));
    ASSERT_TRUE(WaitForTitle("loads="));
    EXPECT_DOUBLE_EQ(web()->GetZoomFactor(), 1.0);
    // Each notch with Ctrl adds 0.05, so three lead from 1.0 to 1.15 and one back gives 1.10. The
    // comparison allows a tiny error because 0.05 has no exact binary form.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Wheel(GDK_SCROLL_UP, GDK_CONTROL_MASK));
    EXPECT_NEAR(web()->GetZoomFactor(), 1.15, 1e-9);
    EXPECT_TRUE(Wheel(GDK_SCROLL_DOWN, GDK_CONTROL_MASK));
    EXPECT_NEAR(web()->GetZoomFactor(), 1.10, 1e-9);

    // Far more notches than the range has steps. At the bounds the factor must equal the constant
    // exactly, so it is clamped and does not merely stop near it.
    for (int i = 0; i < 200; ++i) Wheel(GDK_SCROLL_UP, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(web()->GetZoomFactor(), CWebUI::kMaxZoom);
    for (int i = 0; i < 200; ++i) Wheel(GDK_SCROLL_DOWN, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(web()->GetZoomFactor(), CWebUI::kMinZoom);

    // A plain wheel turn is the page's own and leaves the zoom alone; so does
    // one routed by the kit without Ctrl, while with Ctrl it zooms.
    Wheel(GDK_SCROLL_UP, 0);
    EXPECT_DOUBLE_EQ(web()->GetZoomFactor(), CWebUI::kMinZoom);
    UiRect rc = web()->GetPos();
    UiPoint inside{rc.left + 5, rc.top + 5};
    // The point lies inside the control, so the kit routes the turn to it. The second argument,
    // false, is the direction that zooms in, as the turn with Ctrl shows below.
    m_wnd->pm.Wheel(inside, false, 0);
    EXPECT_DOUBLE_EQ(web()->GetZoomFactor(), CWebUI::kMinZoom);
    m_wnd->pm.Wheel(inside, false, UIKEY_CONTROL);
    // One step of 0.05 up from the minimum of 0.25.
    EXPECT_NEAR(web()->GetZoomFactor(), 0.30, 1e-9);
}

TEST_F(WebUITest, NewWindowsLoadInPlace) {
    const std::string page = m_standin->Url("/pages/newwindow.html");
    Load(page);
    ASSERT_TRUE(WaitForTitle("newwindow"));
    PumpFor(100);  // first layout of the page
    // The page has its link in the upper half and its button in the lower half, so a quarter and
    // three quarters of the height hit them. The window keeps its size, so the value also serves
    // for the second click.
    int height = gtk_widget_get_allocated_height(view());
    Click(40, height / 4);  // the link with target=_blank
    ASSERT_TRUE(WaitForTitle("target?via=link")) << Title();
    EXPECT_EQ(platform::ToUtf8(web()->GetUrl()), m_standin->Url("/pages/target.html?via=link"));

    Load(page);
    ASSERT_TRUE(WaitForTitle("newwindow"));
    PumpFor(100);
    Click(40, height * 3 / 4);  // the button that calls window.open
    ASSERT_TRUE(WaitForTitle("target?via=open")) << Title();
    // No second top-level window came up.
    GList* toplevels = gtk_window_list_toplevels();
    int shown = 0;
    for (GList* l = toplevels; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++shown;
    // Frees only the list; the windows in it still belong to GTK.
    g_list_free(toplevels);
    EXPECT_EQ(shown, 1);
}

TEST_F(WebUITest, NewWindowListenerChoosesTheControl) {
    std::vector<std::string> asked;
    web()->onCreateView = [&](CWebUI*, WebNavigationType type, const std::wstring& url) -> CWebUI* {
        asked.push_back(platform::ToUtf8(url));
        // A click on a link with a target has to be reported as a link click, with the address it
        // leads to.
        EXPECT_EQ(type, WebNavigationType::LinkClicked);
        return nullptr;  // not opened anywhere
    };
    const std::string page = m_standin->Url("/pages/newwindow.html");
    Load(page);
    ASSERT_TRUE(WaitForTitle("newwindow"));
    PumpFor(100);
    Click(40, gtk_widget_get_allocated_height(view()) / 4);
    ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), m_standin->Url("/pages/target.html?via=link"));
    // The listener is asked before anything would load, so a wait follows to show that the control
    // stays on its page.
    PumpFor(300);
    EXPECT_EQ(platform::ToUtf8(web()->GetUrl()), page);
}

TEST_F(WebUITest, NavigationListenerCanRefuse) {
    int asked = 0;
    web()->onNavigation = [&](CWebUI*, WebNavigationType, const std::wstring& url) {
        ++asked;
        // Returning false refuses the navigation; here that is anything with "target.html" in its
        // address.
        return url.find(L"target.html") == std::wstring::npos;
    };
    Load(m_standin->Url("/pages/reload.html"));
    ASSERT_TRUE(WaitForTitle("loads="));
    Load(m_standin->Url("/pages/target.html"));
    // Each of the two loads asks at least once, so a count of two means that the refused one has
    // been put to the listener.
    ASSERT_TRUE(PumpUntil([&] { return asked >= 2; }));
    PumpFor(300);
    // The title of the first page is still there, so the refused load did not replace it.
    EXPECT_EQ(Title().rfind("loads=", 0), 0u);
}

TEST_F(WebUITest, ListenersMayThrowOrDestroyTheControl) {
    int titles = 0;
    // A listener that throws must not keep later events from arriving: the title event below is
    // still needed to end the wait.
    web()->onUrlChanged = [](CWebUI*, const std::wstring&) { throw std::runtime_error("owner failed"); };
    web()->onTitleChanged = [&](CWebUI* self, const std::wstring& title) {
        // Titles set before the page's own script has run are ignored, so the control is removed
        // at a known point.
        if (title.rfind(L"loads=", 0) != 0) return;
        ++titles;
        // Removing the control deletes it, so the count is raised first and nothing after this
        // line may touch self.
        m_wnd->root->Remove(self);  // deleted inside its own page's event
    };
    Load(m_standin->Url("/pages/reload.html"));
    ASSERT_TRUE(PumpUntil([&] { return titles > 0; }));
    EXPECT_EQ(m_wnd->root->GetCount(), 0);
    // The pointer would otherwise dangle; web() must not be used for the rest of this test.
    m_wnd->web = nullptr;
    PumpFor(300);  // later events of the gone view reach nobody
    EXPECT_EQ(titles, 1);
}

TEST_F(WebUITest, ViewFollowsTheControlsRectangleAndVisibility) {
    // The outcome is not checked here because the assertion below tests the same condition.
    PumpUntil([&] { return gtk_widget_get_visible(view()); }, 5000);
    ASSERT_TRUE(gtk_widget_get_visible(view()));
    EXPECT_EQ(gtk_widget_get_parent(view()), m_wnd->pm.GetNativeLayer());

    // The inset is left, top, right, bottom. It leaves a view of 440 by 260 at position 10, 20.
    m_wnd->root->SetInset(UiRect{10, 20, 30, 40});
    m_wnd->pm.UpdateLayout();
    int w = 0, h = 0;
    gtk_widget_get_size_request(view(), &w, &h);
    EXPECT_EQ(w, 480 - 10 - 30);
    EXPECT_EQ(h, 320 - 20 - 40);
    int x = 0, y = 0;
    // The native layer places its children by x and y properties, so the position is read from the
    // container and not from the view.
    gtk_container_child_get(GTK_CONTAINER(m_wnd->pm.GetNativeLayer()), view(), "x", &x, "y", &y, nullptr);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    // The control's own visibility reaches the view at once, without a layout pass.
    web()->SetVisible(false);
    EXPECT_FALSE(gtk_widget_get_visible(view()));
    web()->SetVisible(true);
    EXPECT_TRUE(gtk_widget_get_visible(view()));
    // Hiding the parent has to hide the view too, although the control's own flag is still set;
    // here the layout is updated before the check.
    m_wnd->root->SetVisible(false);
    m_wnd->pm.UpdateLayout();
    EXPECT_FALSE(gtk_widget_get_visible(view()));
}

// The layered-window rule, with no display needed.
TEST(WebUITransparencyTest, TransparentWhereThePageCoversTheShadowBand) {
    // In a layered window the control turns transparent when its rectangle reaches into the inset
    // band on any side. With an inset of 5 in a 100 by 100 window the inner area runs from 5 to
    // 95, so a left edge of 4 or a right edge of 96 is enough. A layered window with no inset at
    // all counts as transparent even for a rectangle well inside, and an ordinary window never
    // does.
    struct Case {
        bool layered;
        UiRect inset;
        UiRect rc;
        bool transparent;
    } cases[] = {
        {false, UiRect{}, UiRect{0, 0, 100, 100}, false},
        {true, UiRect{}, UiRect{10, 10, 90, 90}, true},
        {true, UiRect{5, 5, 5, 5}, UiRect{5, 5, 95, 95}, false},
        {true, UiRect{5, 5, 5, 5}, UiRect{4, 5, 95, 95}, true},
        {true, UiRect{5, 5, 5, 5}, UiRect{5, 4, 95, 95}, true},
        {true, UiRect{5, 5, 5, 5}, UiRect{5, 5, 96, 95}, true},
        {true, UiRect{5, 5, 5, 5}, UiRect{5, 5, 95, 96}, true},
        {true, UiRect{0, 0, 0, 8}, UiRect{0, 0, 100, 92}, false},
    };
    for (const Case& c : cases) {
        CPaintManagerUI pm;
        pm.SetLayered(c.layered);
        pm.SetLayeredInset(c.inset);
        // The size matters for the right and bottom edges, which are measured from the far side of
        // the window.
        pm.SetInitSize(100, 100);
        auto* web = new CWebUI;
        pm.AttachDialog(web);
        // Set directly after attaching, so the rule sees exactly the rectangle of the row.
        web->SetPos(c.rc);
        EXPECT_EQ(web->IsTransparent(), c.transparent)
            << c.layered << " " << c.rc.left << "," << c.rc.top << "," << c.rc.right << "," << c.rc.bottom;
    }
}

} // namespace
