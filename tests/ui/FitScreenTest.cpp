// A window larger than the screen's work area is drawn shrunk to fit, with
// its dialogs, on screens a player has: 1366 x 768 with a 27-pixel panel,
// 1280 x 720, and 2560 x 1600 at device scale 2 (where the window fits and
// nothing changes). Each screen is an X server of its own, whose root
// declares the work area as a desktop with a panel does; the test program
// runs again on it, shows the main window's layout and a message box over
// it, saves the whole screen, and clicks the box's OK button through the X
// server at the place where the screen shows it. A smaller dialog opened
// over the shrunk window shrinks with it.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/Stdafx.h"
#include "support/ChildProcess.h"
#include "support/XServer.h"
#include "support/XWindows.h"
#include "ui/ContainerExUI.h"
#include "ui/UiTestSupport.h"
#include "uikit/DialogFrame.h"

namespace uitest {
namespace {

constexpr const char* kCaseVar = "QUELORA_FIT_CASE";
constexpr const char* kPanelVar = "QUELORA_FIT_PANEL";

struct Screen {
    const char* name;
    const char* size;  // of the X server, in device pixels
    int panel;         // height of a panel at the bottom, in device pixels
    const char* gdkScale;
};

const Screen kScreens[] = {
    {"1366x768-panel", "1366x768x24", 27, "1"},
    {"1280x720", "1280x720x24", 0, "1"},
    {"2560x1600-scale2", "2560x1600x24", 0, "2"},
};

TEST(FitScreenTest, EachScreenShowsTheWholeWindowAndItsBoxAndAClickHitsTheControlShown) {
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.name);
        testsupport::XServer server(s.size);
        ASSERT_FALSE(server.Display().empty()) << server.Error();
        testsupport::ChildProcess::Options options;
        options.environment = {{"DISPLAY", server.Display()},
                               {"GDK_SCALE", s.gdkScale},
                               {kCaseVar, s.name},
                               {kPanelVar, std::to_string(s.panel)}};
        testsupport::ChildProcess child({"/proc/self/exe", "--gtest_filter=FitScreenChild.*"}, options);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(std::chrono::seconds(120)), 0) << "the run on that screen failed (its output says why)";
    }
}

// The main window's layout, as the client builds it (its own containers
// included), without the client's workers.
class MainLayout : public CDialogFrame, public IDialogBuilderCallback {
public:
    MainLayout() : CDialogFrame(L"main.xml", HitTest::InputFlagsAreClient) {}
    CControlUI* CreateControl(const std::wstring& name) override {
        return name == L"ContainerEx" ? new CContainerExUI : nullptr;
    }

protected:
    IDialogBuilderCallback* BuilderCallback() override { return this; }
};

// Declares the work area on the root window as a desktop does (the root
// stands in for the window manager's check window), and shows a panel
// below it.
GtkWidget* DeclareWorkArea(int panel) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* root = gdk_get_default_root_window();
    const int w = WidthOfScreen(gdk_x11_screen_get_xscreen(gdk_screen_get_default()));
    const int h = HeightOfScreen(gdk_x11_screen_get_xscreen(gdk_screen_get_default()));
    const gulong self = gdk_x11_window_get_xid(root);
    gdk_property_change(root, gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK"),
                        gdk_atom_intern_static_string("WINDOW"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(&self), 1);
    GdkAtom supported[] = {gdk_atom_intern_static_string("_NET_WORKAREA")};
    gdk_property_change(root, gdk_atom_intern_static_string("_NET_SUPPORTED"), gdk_atom_intern_static_string("ATOM"),
                        32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(supported), 1);
    const gulong area[4] = {0, 0, gulong(w), gulong(h - panel)};
    gdk_property_change(root, gdk_atom_intern_static_string("_NET_WORKAREA"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(area), 4);
    gdk_display_sync(display);
    if (panel <= 0) return nullptr;
    const int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, 0));
    GtkWidget* bar = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(bar), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_widget_set_size_request(bar, w / scale, panel / scale);
    gtk_window_move(GTK_WINDOW(bar), 0, (h - panel) / scale);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: #3a3f4b; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show(bar);
    return bar;
}

// The whole screen as the X server shows it.
void SaveScreen(const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_NE(pb, nullptr);
    gdk_pixbuf_save(pb, ScreenshotPath(name).c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

// The run on one screen (only as the child of the test above).
TEST(FitScreenChild, ShowsTheMainLayoutAndABoxOverItWithinTheWorkArea) {
    const char* name = std::getenv(kCaseVar);
    if (!name) GTEST_SKIP() << "runs on a screen of its own, started by FitScreenTest";
    ASSERT_TRUE(uikit::HasDisplay());
    GtkWidget* panel = DeclareWorkArea(std::atoi(std::getenv(kPanelVar)));
    UseRealSkin();

    GdkRectangle work;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &work);
    const double expected = std::min({1.0, work.width / 1200.0, work.height / 800.0});

    MainLayout main;
    ASSERT_NE(main.Create(nullptr, L"Quelora"), nullptr);
    main.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(main.GetHWND()); }));
    ASSERT_TRUE(PumpUntilDrawn(main.GetHWND()));
    EXPECT_DOUBLE_EQ(main.GetScale(), expected);
    // The window lies wholly inside the work area, and the layout keeps its size.
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(main.GetHWND()), &x, &y);
    const int w = gtk_widget_get_allocated_width(main.GetHWND()), h = gtk_widget_get_allocated_height(main.GetHWND());
    EXPECT_GE(x, work.x);
    EXPECT_GE(y, work.y);
    EXPECT_LE(x + w, work.x + work.width);
    EXPECT_LE(y + h, work.y + work.height);
    EXPECT_NEAR(w, 1200 * expected, 1.0);
    EXPECT_NEAR(h, 800 * expected, 1.0);
    EXPECT_EQ(main.GetClientRect(), (UiRect{0, 0, 1200, 800}));
    SaveScreen(std::string("fit-") + name + "-main");

    // A dialog small enough for the screen at its own size opens over its
    // owner at the owner's scale, within the work area.
    CDialogFrame pay(L"pay.xml", CDialogFrame::HitTest::ButtonIsClient);
    ASSERT_NE(pay.Create(&main, L"Quelora支付"), nullptr);
    pay.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(pay.GetHWND()); }));
    ASSERT_TRUE(PumpUntilDrawn(pay.GetHWND()));
    EXPECT_DOUBLE_EQ(pay.GetScale(), expected);
    EXPECT_NEAR(gtk_widget_get_allocated_width(pay.GetHWND()), 511 * expected, 1.0);
    EXPECT_NEAR(gtk_widget_get_allocated_height(pay.GetHWND()), 337 * expected, 1.0);
    int px = 0, py = 0;
    gdk_window_get_origin(gtk_widget_get_window(pay.GetHWND()), &px, &py);
    EXPECT_GE(px, x);
    EXPECT_GE(py, y);
    EXPECT_LE(px + gtk_widget_get_allocated_width(pay.GetHWND()), x + w);
    EXPECT_LE(py + gtk_widget_get_allocated_height(pay.GetHWND()), y + h);
    SaveScreen(std::string("fit-") + name + "-dialog");
    pay.Close(0);

    bool acted = false;
    Watchdog dog(60000);
    Later(100, [&] {
        GtkWidget* box = FindShownWindow(main.GetHWND(), "Quelora");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(box); }));
        ASSERT_TRUE(PumpUntilDrawn(box));
        // The box's mask covers the window exactly: same size, same place.
        int bx = 0, by = 0;
        gdk_window_get_origin(gtk_widget_get_window(box), &bx, &by);
        EXPECT_EQ(bx, x);
        EXPECT_EQ(by, y);
        EXPECT_EQ(gtk_widget_get_allocated_width(box), w);
        EXPECT_EQ(gtk_widget_get_allocated_height(box), h);
        SaveScreen(std::string("fit-") + name + "-box");
        // msgbox.xml: the OK button at 624,452..724,484 of the layout; the X
        // server clicks the device pixel where the screen shows its middle.
        const int device = gdk_window_get_scale_factor(gtk_widget_get_window(box));
        const int px = int(std::lround((bx + 674 * expected) * device));
        const int py = int(std::lround((by + 468 * expected) * device));
        EXPECT_TRUE(testsupport::MovePointer("", px, py));
        testsupport::ClickButton();
        acted = true;
    });
    EXPECT_EQ(ShowMessageBox(&main, L"提示", L"确定要卸载吗？", 2, L"确定", L"取消"), 1u) << "the click hit OK";
    EXPECT_TRUE(acted);
    main.Close(0);
    if (panel) gtk_widget_destroy(panel);
}

} // namespace
} // namespace uitest
