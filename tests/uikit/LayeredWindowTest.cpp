// A layered dialog (a translucent mask that covers its owner, a panel in the
// middle) on an X server without a compositor, read back from the screen as
// a person sees it: the owner shows through dimmed, not black; what lies
// over no owner is cut away; and the dialog goes back to drawing only itself
// when a compositor starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "KitTestSupport.h"

namespace {

constexpr UiColor kDesktop = 0xFF3CB371;  // an unrelated window under everything
constexpr UiColor kOwnerLeft = 0xFF2B59C3;     // the owner's left half
constexpr UiColor kOwnerRight = 0xFFE06C3C;   // its right half
constexpr UiColor kPanel = 0xFFE0E0E0;
constexpr UiColor kCard = 0xFF505A64;  // an opaque layered image: the window's own background
constexpr double kMaskAlpha = 0x99 / 255.0;

// 700 x 500 at 50,50; the owner, 500 x 300 with round corners, at 150,150.
const char* const kDesktopLayout = "<Window size=\"700,500\"><Container bkcolor=\"#FF3CB371\"/></Window>";
const char* const kOwnerLayout =
    "<Window size=\"500,300\" roundcorner=\"20,20\"><Container bkcolor=\"#FF2B59C3\">"
    "<Control float=\"true\" pos=\"250,0,500,300\" bkcolor=\"#FFE06C3C\"/></Container></Window>";
// Centred on the owner, 50 px wider than it on each side: at 100,100.
const char* const kDialogLayout =
    "<Window size=\"600,400\" layered=\"true\" layeredimage=\"mask.png\"><Container>"
    "<Container float=\"true\" pos=\"200,125,400,275\" bkcolor=\"#FFE0E0E0\"/></Container></Window>";
// A box over that dialog, as large as the desktop: at 50,50.
const char* const kBoxLayout =
    "<Window size=\"700,500\" layered=\"true\" layeredimage=\"mask.png\"><Container>"
    "<Container float=\"true\" pos=\"300,200,400,300\" bkcolor=\"#FFE0E0E0\"/></Container></Window>";

// The same with an opaque card for its layered image.
const char* const kCardLayout =
    "<Window size=\"700,500\" layered=\"true\" layeredimage=\"card.png\"><Container>"
    "<Container float=\"true\" pos=\"300,200,400,300\" bkcolor=\"#FFE0E0E0\"/></Container></Window>";

UiColor Dimmed(UiColor c, int times = 1) {
    double keep = 1.0;
    for (int i = 0; i < times; ++i) keep *= 1.0 - kMaskAlpha;
    auto ch = [&](int shift) { return UiColor(((c >> shift) & 0xFF) * keep + 0.5) << shift; };
    return 0xFF000000 | ch(16) | ch(8) | ch(0);
}

// The pixel the screen shows at x,y (no compositor: what the X server holds).
UiColor ScreenPixel(int x, int y) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pb) return 0;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const UiColor c = 0xFF000000 | (UiColor(p[0]) << 16) | (UiColor(p[1]) << 8) | p[2];
    g_object_unref(pb);
    return c;
}

std::string Hex(UiColor c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%08X", c);
    return s;
}

// Claims the compositing manager's selection, as a compositor does when it
// starts, for as long as it lives.
class CompositorClaim {
public:
    explicit CompositorClaim(GtkWidget* window) {
        gdk_selection_owner_set(gtk_widget_get_window(window), Atom(), GDK_CURRENT_TIME, FALSE);
    }
    ~CompositorClaim() {
        gdk_selection_owner_set_for_display(gdk_display_get_default(), nullptr, Atom(), GDK_CURRENT_TIME, FALSE);
    }
    CompositorClaim(const CompositorClaim&) = delete;
    CompositorClaim& operator=(const CompositorClaim&) = delete;

private:
    static GdkAtom Atom() { return gdk_atom_intern_static_string("_NET_WM_CM_S0"); }
};

class LayeredWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        if (gdk_screen_is_composited(gdk_screen_get_default())) GTEST_SKIP() << "a compositor runs";
        kittest::UseFixtureSkin(
            {{"mask.png", kittest::SolidPng(8, 8, 0x99000000)}, {"card.png", kittest::SolidPng(8, 8, kCard)}});
        Show(desktop, nullptr, 50, 50);
        Show(owner, nullptr, 150, 150);
        ASSERT_TRUE(ShowsEverywhere({{UiPoint{300, 300}, kOwnerLeft}, {UiPoint{60, 60}, kDesktop}}));
    }
    void TearDown() override {
        box.Close(0);
        dialog.Close(0);
        owner.Close(0);
        desktop.Close(0);
    }
    static void Show(kittest::LayoutWnd& wnd, CWindowWnd* parent, int x, int y) {
        ASSERT_NE(wnd.Create(parent, L"Quelora"), nullptr);
        wnd.MoveWindow(x, y);
        wnd.ShowWindow(true);
        ASSERT_TRUE(kittest::PumpUntil(nullptr, [&] { return gtk_widget_get_mapped(wnd.GetHWND()); }, 60000));
    }
    struct Expected {
        UiPoint at;  // on the screen
        UiColor color;
    };
    // Once the screen shows every colour (the windows draw when the X server
    // asks them to).
    static bool ShowsEverywhere(const std::vector<Expected>& cases) {
        return kittest::PumpUntil(
            nullptr,
            [&] {
                for (const Expected& e : cases)
                    if (!kittest::Near(ScreenPixel(e.at.x, e.at.y), e.color, 3)) return false;
                return true;
            },
            10000);
    }
    static void Check(const std::vector<Expected>& cases) {
        ShowsEverywhere(cases);
        for (const Expected& e : cases)
            EXPECT_TRUE(kittest::Near(ScreenPixel(e.at.x, e.at.y), e.color, 3))
                << "at " << e.at.x << "," << e.at.y << ": " << Hex(ScreenPixel(e.at.x, e.at.y)) << " instead of "
                << Hex(e.color);
    }
    static void SaveScreen(const char* name) {
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 800, 600);
        ASSERT_NE(pb, nullptr);
        gdk_pixbuf_save(pb, (std::string(QUELORA_BINARY_DIR) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }

    kittest::LayoutWnd desktop{kDesktopLayout};
    kittest::LayoutWnd owner{kOwnerLayout};
    kittest::LayoutWnd dialog{kDialogLayout};
    kittest::LayoutWnd box{kBoxLayout};
};

// Where the dialog and the box lie over the windows below (screen points).
const UiPoint kOverBlue{200, 250}, kOverOrange{600, 250}, kOverDesktop{120, 120}, kOwnerCorner{151, 151},
    kDialogPanel{400, 300}, kBoxPanel{400, 300}, kOverDialogPanel{320, 240};

} // namespace

TEST_F(LayeredWindowTest, WithoutACompositorTheOwnerShowsDimmedAndWhatLiesOverNoOwnerIsCutAway) {
    Show(dialog, &owner, 100, 100);
    Check({{kOverBlue, Dimmed(kOwnerLeft)},
           {kOverOrange, Dimmed(kOwnerRight)},
           {kDialogPanel, kPanel},
           {kOverDesktop, kDesktop},
           {kOwnerCorner, kDesktop}});
    SaveScreen("uikit-layered-dialog");

    // A box over the dialog (a message box of a dialog): the dialog and its
    // owner show through, dimmed once more.
    Show(box, &dialog, 50, 50);
    Check({{kOverBlue, Dimmed(kOwnerLeft, 2)},
           {kOverOrange, Dimmed(kOwnerRight, 2)},
           {kOverDialogPanel, Dimmed(kPanel)},
           {kBoxPanel, kPanel},
           {UiPoint{60, 60}, kDesktop},
           {kOverDesktop, kDesktop}});
    SaveScreen("uikit-layered-box-over-dialog");
}

// A dialog dragged by its caption (the payment window): the owner shows
// where it lies, and the cut follows.
TEST_F(LayeredWindowTest, AMovedDialogShowsItsOwnerWhereItLies) {
    Show(dialog, &owner, 100, 100);
    ASSERT_TRUE(ShowsEverywhere({{kOverBlue, Dimmed(kOwnerLeft)}}));
    dialog.MoveWindow(140, 120);
    Check({{UiPoint{145, 250}, kDesktop},
           {UiPoint{160, 250}, Dimmed(kOwnerLeft)},
           {UiPoint{600, 250}, Dimmed(kOwnerRight)},
           {UiPoint{680, 250}, kDesktop},
           {UiPoint{400, 300}, kPanel}});
}

// A layered window with no owner on the screen (a box before the main window
// shows): its translucent mask over nothing is cut away, an opaque card stays.
TEST_F(LayeredWindowTest, AWindowWithoutOwnerKeepsOnlyItsOpaquePixels) {
    Show(box, nullptr, 50, 50);
    Check({{kBoxPanel, kPanel}, {kOverBlue, kOwnerLeft}, {kOverDesktop, kDesktop}});
    box.Close(0);
    kittest::LayoutWnd card{kCardLayout};
    Show(card, nullptr, 50, 50);
    Check({{kBoxPanel, kPanel}, {kOverBlue, kCard}, {kOverDesktop, kCard}});
    card.Close(0);
}

// A compositor shows what lies below the translucent pixels itself: the
// dialog draws only its mask and panel, over nothing, and has no shape (this
// X server composites nothing, so the mask shows black here). When the
// compositor goes, the dialog draws its owner below itself again.
TEST_F(LayeredWindowTest, TheDialogFollowsACompositorThatStartsAndStops) {
    Show(dialog, &owner, 100, 100);
    ASSERT_TRUE(ShowsEverywhere({{kOverBlue, Dimmed(kOwnerLeft)}}));
    {
        CompositorClaim claim(desktop.GetHWND());
        ASSERT_TRUE(kittest::PumpUntil(nullptr, [] { return gdk_screen_is_composited(gdk_screen_get_default()); },
                                       60000));
        Check({{kOverBlue, Dimmed(0)}, {kOverDesktop, Dimmed(0)}, {kDialogPanel, kPanel}});
    }
    ASSERT_TRUE(kittest::PumpUntil(nullptr, [] { return !gdk_screen_is_composited(gdk_screen_get_default()); },
                                   60000));
    Check({{kOverBlue, Dimmed(kOwnerLeft)}, {kOverOrange, Dimmed(kOwnerRight)}, {kOverDesktop, kDesktop}, {kDialogPanel, kPanel}});
}
