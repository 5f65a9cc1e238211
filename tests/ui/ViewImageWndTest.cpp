// The picture viewer: its placement for pictures of every size, the
// picture's drag (50 pixels kept inside) and zoom (15 % to 305 %), the
// re-centring when the window changes size, and a real window that zooms,
// drags and closes on a double click or Escape.
#include <gtest/gtest.h>

#include <cairo.h>

#include "UiTestSupport.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "uikit/ImageButtonUI.h"
#include "uikit/ViewImageWnd.h"
#include "uikit/Container.h"

namespace {

constexpr UiColor kDisc = 0xFF1A66CC;  // the middle of the test picture

// Paints a w x h orange picture with a blue disc in its middle, saves it as a PNG at path and
// returns that path as the wide string the viewer takes. The disc's radius is a third of the
// shorter side: 400 x 300 gives 100 pixels around 200,150, so the centre pixel has the disc's full
// colour, away from the smoothed rim. The angle 6.3 is a little over two pi, which closes the
// circle.
std::wstring WritePicture(const std::string& path, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.9, 0.5, 0.1);
    cairo_paint(cr);
    // The same three bytes as kDisc, divided by 255 so that cairo stores them back unchanged.
    // Change one and the other must follow, or every comparison with kDisc fails.
    cairo_set_source_rgb(cr, 0x1A / 255.0, 0x66 / 255.0, 0xCC / 255.0);
    cairo_arc(cr, w / 2.0, h / 2.0, std::min(w, h) / 3.0, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return platform::FromUtf8(path);
}

UiColor Pixel(cairo_surface_t* s, UiPoint p) {
    // Cairo may still hold drawing back; the flush has to come before the bytes are read directly.
    cairo_surface_flush(s);
    // Rows are stride bytes apart, which may be more than width times four, so the row is found in
    // bytes and only then read as 32-bit pixels. ARGB32 keeps alpha in the top byte of a
    // native-endian word, the layout of kDisc. The point must lie inside the surface; nothing here
    // checks it.
    const unsigned char* row = cairo_image_surface_get_data(s) + p.y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[p.x];  // opaque here: no premultiplication to undo
}

// Opens the viewer's handlers to the tests, so that most of them can call a key, a double click or
// a hit test directly and need no display. Only the last test goes through Create and a real GTK
// window.
class Viewer : public CViewImageWnd {
public:
    using CViewImageWnd::CViewImageWnd;
    using CViewImageWnd::OnDialogKey;
    using CViewImageWnd::OnLButtonDblClk;
    using CViewImageWnd::OnNcHitTest;
    // Stands in for Create: builds the layout, sends the init event, then lays the controls out,
    // so that positions can be read afterwards. A failed ASSERT_TRUE leaves only this function;
    // the calling test runs on.
    void Open() {
        ASSERT_TRUE(BuildLayout());
        m_pm.SendWindowInit();
        m_pm.UpdateLayout();
    }
    // The cast is unchecked: the element named imgview must be a CImageButtonUI. If no such
    // element is found, the result is null.
    CImageButtonUI* Picture() { return static_cast<CImageButtonUI*>(m_pm.FindControl(L"imgview")); }
};

class ViewImageWnd : public ::testing::Test {
protected:
    void SetUp() override { uitest::UseRealSkin(); }
    testsupport::TempDir m_dir;
};

// A container that notes the events handed to it.
class Box : public CContainerUI {
public:
    void DoEvent(TEventUI& event) override {
        // Noted before the base class handles it, so seen holds the types in order of arrival,
        // whatever the base does with the event.
        seen.push_back(event.Type);
        CContainerUI::DoEvent(event);
    }
    std::vector<UiEventType> seen;
};

// A picture of w x h centred in a 700 x 530 box at 0,30, as in the viewer.
struct Stage {
    // The manager is 700 x 560 and the bar takes 30, which leaves the box 700 x 530. The layout
    // runs before the picture is placed, so the box already has its size. PlaceAt takes
    // coordinates relative to the box: 400 x 300 lands at 150,115,550,415.
    explicit Stage(int w = 400, int h = 300) {
        pm.SetInitSize(700, 560);
        auto* root = new CVerticalLayoutUI;
        auto* bar = new CControlUI;
        bar->SetFixedHeight(30);
        root->Add(bar);
        box = new Box;
        root->Add(box);
        picture = new CImageButtonUI;
        box->Add(picture);
        pm.AttachDialog(root);
        pm.UpdateLayout();
        picture->SetImageSize(w, h);
        picture->PlaceAt(UiRect{(700 - w) / 2, (530 - h) / 2, (700 + w) / 2, (530 + h) / 2});
    }
    // A point on the picture that lies inside the box.
    UiPoint Grab() const {
        // The middle of the visible part, not of the whole picture. After a drag to the limit only
        // a 50 pixel strip is left: with the right edge at 50 the press goes to x = 25, while the
        // picture's own centre would be at -150, outside the window.
        UiRect r = picture->GetPos().Intersect(box->GetPos());
        return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Presses the picture and moves the mouse by dx, dy before letting go.
    void Drag(int dx, int dy) {
        UiPoint from = Grab();
        pm.ButtonDown(from);
        pm.MouseMove(UiPoint{from.x + dx, from.y + dy}, UIKEY_LBUTTON);
        pm.ButtonUp(UiPoint{from.x + dx, from.y + dy});
    }
    UiRect Rel() const { return picture->GetRelativePos(); }

    CPaintManagerUI pm;
    Box* box;
    CImageButtonUI* picture;
};

} // namespace

TEST(ViewImagePlacement, WindowAndPictureForPicturesOfEverySize) {
    // Rectangles are left, top, right, bottom; window is in screen coordinates, placed is relative
    // to the picture's container. The window is at least 700 x 560, grows with the picture and
    // stops at the screen less 40 pixels of height. For the small picture: (1920 - 700) / 2 = 610
    // and (1080 - 40 - 560) / 2 = 240. The picture is centred in the whole window, (560 - 300) / 2
    // = 130, and one larger than the window gets negative offsets: (1920 - 3000) / 2 = -540.
    struct Case {
        const char* what;
        UiSize picture, screen;
        UiRect window, placed;
    } cases[] = {
        {"small picture", {400, 300}, {1920, 1080}, {610, 240, 1310, 800}, {150, 130, 550, 430}},
        {"larger than the screen", {3000, 2000}, {1920, 1080}, {0, 0, 1920, 1040}, {-540, -480, 2460, 1520}},
        {"no picture (its stand-in size)", {700, 530}, {1920, 1080}, {610, 240, 1310, 800}, {0, 15, 700, 545}},
        {"wide and flat", {1200, 100}, {1600, 1000}, {200, 200, 1400, 760}, {0, 230, 1200, 330}},
        {"odd differences round down", {401, 301}, {1921, 1081}, {610, 240, 1310, 800}, {149, 129, 550, 430}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = CViewImageWnd::Place(c.picture, c.screen);
        EXPECT_EQ(p.window, c.window);
        EXPECT_EQ(p.picture, c.placed);
    }
}

TEST(ImageButton, ZoomsInStepsOfFiveWithinItsBoundsAroundItsCentre) {
    Stage s;
    UiPoint mid = uitest::Center(s.picture);
    // False turns the wheel towards larger, true towards smaller. Twenty turns of 5 take 100 % to
    // 200 %.
    for (int i = 0; i < 20; ++i) s.pm.Wheel(s.Grab(), false);
    EXPECT_EQ(s.picture->GetScale(), 200);
    EXPECT_EQ(s.Rel().Width(), 800);
    EXPECT_EQ(s.Rel().Height(), 600);
    // The centre stays, but for the halves that each odd step rounds away.
    EXPECT_EQ(uitest::Center(s.picture).x, mid.x);
    // A step adds 5 % of 300, which is 15 pixels of height: 7 go above and 8 below, so the centre
    // sinks by half a pixel. Twenty steps make 10. The width grows by an even 20, so x stays
    // exact.
    EXPECT_NEAR(uitest::Center(s.picture).y, mid.y, 10);

    // The limit is tested before the step: at 300 one more turn is taken and gives 305, and from
    // there the rest are refused. 305 % of 400 is 1220.
    for (int i = 0; i < 40; ++i) s.pm.Wheel(s.Grab(), false);
    EXPECT_EQ(s.picture->GetScale(), 305) << "a turn is refused only above 300";
    EXPECT_EQ(s.Rel().Width(), 1220);
    // From 305 to 15 takes 58 turns; the other 22 must change nothing. At 20 a turn is still
    // taken, which gives 15 % and a picture of 60 x 45.
    for (int i = 0; i < 80; ++i) s.pm.Wheel(s.Grab(), true);
    EXPECT_EQ(s.picture->GetScale(), 15) << "a turn is refused only below 20";
    EXPECT_EQ(s.Rel().Width(), 60);
    EXPECT_EQ(s.Rel().Height(), 45);

    // A new image size puts the scale back to 100, even from the lower bound.
    s.picture->SetImageSize(400, 300);
    EXPECT_EQ(s.picture->GetScale(), 100);
}

TEST(ImageButton, DragKeepsFiftyPixelsInsideOnEverySide) {
    Stage s;  // 400 x 300 at 150,115 in the 700 x 530 box
    s.Drag(-30, 20);
    EXPECT_EQ(s.Rel(), (UiRect{120, 135, 520, 435}));

    struct Case {
        const char* what;
        int dx, dy;
        // Picks the edge that meets the limit. The lambdas capture nothing, so they convert to
        // plain function pointers.
        int (*edge)(const UiRect&);
        int limit;
    } cases[] = {
        {"right edge", -500, 0, [](const UiRect& r) { return r.right; }, 50},
        {"left edge", 500, 0, [](const UiRect& r) { return r.left; }, 650},
        {"bottom edge", 0, -365, [](const UiRect& r) { return r.bottom; }, 50},
        {"top edge", 0, 365, [](const UiRect& r) { return r.top; }, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stage for each side, because the distances are counted from the centred start.
        Stage t;
        t.Drag(c.dx, c.dy);
        EXPECT_EQ(c.edge(t.Rel()), c.limit) << "exactly 50 pixels inside: allowed";
        UiRect before = t.Rel();
        // One pixel further in the same direction; an axis that did not move stays at 0. The whole
        // rectangle is compared, so a refused move may not shift the picture along either axis.
        t.Drag(c.dx > 0 ? 1 : c.dx < 0 ? -1 : 0, c.dy > 0 ? 1 : c.dy < 0 ? -1 : 0);
        EXPECT_EQ(t.Rel(), before) << "one pixel more: refused";
        t.Drag(-c.dx / 2, -c.dy / 2);
        EXPECT_NE(t.Rel(), before) << "a move back in is taken";
    }
}

TEST(ImageButton, OnlyAPressStartsADragAndReleaseEndsIt) {
    Stage s;
    UiRect before = s.Rel();
    s.pm.MouseMove(s.Grab());
    // 10,40 lies in the box but left of the picture, which starts at x = 150. Neither move has a
    // press before it, so the picture must stay.
    s.pm.MouseMove(UiPoint{10, 40});
    EXPECT_EQ(s.Rel(), before);
    s.Drag(10, 10);
    // Comes after the release inside Drag. A button state left over from the press would make the
    // picture follow to this point.
    s.pm.MouseMove(UiPoint{300, 300});
    EXPECT_EQ(s.Rel(), (UiRect{160, 125, 560, 425}));
    EXPECT_EQ(s.picture->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED), 0u);
}

TEST(ImageButton, DisabledOrDeafPictureNeitherZoomsNorMoves) {
    Stage s;
    s.picture->SetEnabled(false);
    UiRect before = s.Rel();
    s.pm.Wheel(s.Grab(), false);
    s.Drag(40, 0);
    EXPECT_EQ(s.picture->GetScale(), 100);
    EXPECT_EQ(s.Rel(), before);

    // Mouse input off: what reaches it goes on to its container.
    Stage t;
    t.picture->SetMouseEnabled(false);
    TEventUI wheel;
    wheel.Type = UiEventType::ScrollWheel;
    wheel.ptMouse = t.Grab();
    // Handed straight to the picture, past the manager's search for the control under the mouse,
    // so the picture itself has to pass the event on.
    t.picture->DoEvent(wheel);
    EXPECT_EQ(t.picture->GetScale(), 100);
    EXPECT_EQ(t.box->seen, std::vector<UiEventType>{UiEventType::ScrollWheel});
}

TEST(ImageButton, NamesAndFlags) {
    CImageButtonUI b;
    EXPECT_EQ(b.GetClass(), L"ImageButton");
    EXPECT_EQ(b.GetInterface(L"ImageButton"), &b);
    // Interface names are matched by exact case, and the control also answers to its base name,
    // Button.
    EXPECT_EQ(b.GetInterface(L"imagebutton"), nullptr);
    EXPECT_EQ(b.GetInterface(L"Button"), &b);
    EXPECT_EQ(b.GetControlFlags(), 0u) << "the caption test treats it as no input";
}

TEST_F(ViewImageWnd, OwnElementOnlyForItsExactName) {
    Viewer v(L"x.png");
    CControlUI* made = v.CreateControl(L"ImageButton");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetInterface(L"ImageButton"), nullptr);
    // The element was never added to a container, so the test has to free it.
    delete made;
    EXPECT_EQ(v.CreateControl(L"imagebutton"), nullptr);
    EXPECT_EQ(v.CreateControl(L"Button"), nullptr);
}

TEST_F(ViewImageWnd, PictureIsPlacedInTheMiddleAndCentredAgainWhenTheWindowChangesSize) {
    Viewer v(WritePicture(m_dir / "shot.png", 400, 300));
    v.Open();
    CImageButtonUI* picture = v.Picture();
    ASSERT_NE(picture, nullptr);
    // Placed in the window's middle, which counts the title bar.
    EXPECT_EQ(picture->GetRelativePos(), (UiRect{150, 130, 550, 430}));
    cairo_surface_t* shot = v.GetPaintManager()->RenderToSurface();
    EXPECT_EQ(Pixel(shot, uitest::Center(picture)), kDisc);
    cairo_surface_write_to_png(shot, uitest::ScreenshotPath("viewimg").c_str());
    cairo_surface_destroy(shot);

    // Zoomed and dragged; then the window grows: centred at the zoom it has.
    CPaintManagerUI& pm = *v.GetPaintManager();
    // Four turns make 120 %, 480 x 360 at 110,102,590,462; the drag by 60,-20 then gives the
    // rectangle expected below.
    for (int i = 0; i < 4; ++i) pm.Wheel(uitest::Center(picture), false);
    UiPoint grab = uitest::Center(picture);
    pm.ButtonDown(grab);
    pm.MouseMove(UiPoint{grab.x + 60, grab.y - 20}, UIKEY_LBUTTON);
    pm.ButtonUp(UiPoint{grab.x + 60, grab.y - 20});
    EXPECT_EQ(picture->GetRelativePos(), (UiRect{170, 82, 650, 442}));
    // Drawn only for its effect on the layout: a repaint that centred the picture again would undo
    // the drag.
    cairo_surface_destroy(pm.RenderToSurface());
    EXPECT_EQ(picture->GetRelativePos(), (UiRect{170, 82, 650, 442})) << "a drag survives a repaint";

    pm.SetClientSize(1000, 700);
    pm.UpdateLayout();
    // Centred this time in the area under the 30 pixel title bar: (1000 - 480) / 2 = 260 and (670
    // - 360) / 2 = 155. The first placing counted the full window height, so the two use different
    // middles.
    EXPECT_EQ(picture->GetRelativePos(), (UiRect{260, 155, 740, 515}));
}

TEST_F(ViewImageWnd, AMissingPictureLeavesAnEmptyArea) {
    Viewer v(platform::FromUtf8(m_dir / "gone.png"));
    v.Open();
    EXPECT_EQ(v.Picture()->GetRelativePos(), (UiRect{0, 15, 700, 545}));
}

TEST_F(ViewImageWnd, AFileNameWithAnEqualsSignStillShows) {
    for (const char* name : {"a=b.png", "it's=1.png"}) {
        Viewer v(WritePicture(m_dir / name, 200, 200));
        v.Open();
        cairo_surface_t* shot = v.GetPaintManager()->RenderToSurface();
        // The pixel is checked, not the position, since the control is placed even when its file
        // cannot be loaded.
        EXPECT_EQ(Pixel(shot, uitest::Center(v.Picture())), kDisc) << name;
        cairo_surface_destroy(shot);
    }
}

TEST_F(ViewImageWnd, EscapeAndDoubleClickCloseOtherKeysDoNot) {
    Viewer v(L"x.png");
    v.Open();
    for (int key : {VK_RETURN, VK_SPACE, int('A')}) EXPECT_FALSE(v.OnDialogKey(key, 0));
    EXPECT_FALSE(v.IsClosed());
    EXPECT_TRUE(v.OnDialogKey(VK_ESCAPE, 0));
    EXPECT_TRUE(v.IsClosed());
    EXPECT_EQ(v.GetCloseCode(), 0);

    // A new viewer for each way of closing, because a closed one would pass the next check without
    // doing anything.
    Viewer w(L"x.png");
    w.Open();
    EXPECT_TRUE(w.OnLButtonDblClk(uitest::Center(w.Picture())));
    EXPECT_TRUE(w.IsClosed());

    Viewer x(L"x.png");
    x.Open();
    x.GetPaintManager()->Click(uitest::Center(x.GetPaintManager()->FindControl(L"close_btn")));
    EXPECT_TRUE(x.IsClosed());
}

TEST_F(ViewImageWnd, EdgesResizeTheTitleBarDragsTheRestIsTheWindows) {
    Viewer v(L"x.png");
    v.Open();
    // Points in a window of 700 x 560: two pixels from the left edge, two from the bottom right
    // corner, one from the top. The close button lies in the title bar yet must be client area, or
    // a press on it would drag the window.
    EXPECT_EQ(v.OnNcHitTest(UiPoint{2, 300}), HTLEFT);
    EXPECT_EQ(v.OnNcHitTest(UiPoint{698, 558}), HTBOTTOMRIGHT);
    EXPECT_EQ(v.OnNcHitTest(UiPoint{300, 1}), HTTOP);
    EXPECT_EQ(v.OnNcHitTest(UiPoint{100, 15}), HTCAPTION) << "the title";
    EXPECT_EQ(v.OnNcHitTest(uitest::Center(v.GetPaintManager()->FindControl(L"close_btn"))), HTCLIENT);
    EXPECT_EQ(v.OnNcHitTest(UiPoint{350, 300}), HTCLIENT) << "the picture";
}

TEST_F(ViewImageWnd, RealWindowZoomsDragsAndClosesOnDoubleClick) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    GdkRectangle screen;
    // GDK may name no primary monitor; the GNU ?: then falls back to monitor 0.
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
                                 ?: gdk_display_get_monitor(gdk_display_get_default(), 0),
                             &screen);
    std::wstring file = WritePicture(m_dir / "shot.png", 400, 300);

    uitest::Watchdog watchdog;
    CViewImageWnd v(file);
    ASSERT_NE(v.Create(nullptr, L"Quelora", 0x10CF0000), nullptr);
    EXPECT_EQ(v.GetOwner(), nullptr);
    // Queued before ShowModal, which runs the event loop and returns only once the window has
    // closed. The steps therefore run inside the modal loop, and the last of them has to close the
    // window.
    uitest::Later(100, [&] {
        GtkWidget* w = v.GetHWND();
        auto* picture = static_cast<CImageButtonUI*>(v.GetPaintManager()->FindControl(L"imgview"));
        EXPECT_EQ(v.GetWindowRect(), (UiRect{screen.x + (screen.width - 700) / 2,
                                             screen.y + (screen.height - 40 - 560) / 2,
                                             screen.x + (screen.width - 700) / 2 + 700,
                                             screen.y + (screen.height - 40 - 560) / 2 + 560}));
        EXPECT_EQ(picture->GetRelativePos(), (UiRect{150, 130, 550, 430}));
        uitest::SaveWindowShot(w, "viewimg-window");

        UiPoint mid = uitest::Center(picture);
        uitest::SendScroll(w, mid.x, mid.y, GDK_SCROLL_UP);
        EXPECT_EQ(picture->GetScale(), 105);
        uitest::SendButton(w, GDK_BUTTON_PRESS, mid.x, mid.y);
        uitest::SendMotion(w, mid.x + 40, mid.y + 10, GDK_BUTTON1_MASK);
        uitest::SendButton(w, GDK_BUTTON_RELEASE, mid.x + 40, mid.y + 10);
        // At 105 % the picture is 420 x 315 at 140,123; the drag adds 40,10.
        EXPECT_EQ(picture->GetRelativePos(), (UiRect{180, 133, 600, 448}));
        EXPECT_FALSE(v.IsClosed());

        uitest::SendButton(w, GDK_BUTTON_PRESS, mid.x, mid.y);
        uitest::SendButton(w, GDK_BUTTON_RELEASE, mid.x, mid.y);
        // GDK reports a double click as an event type of its own, after the ordinary press and
        // release. The dragged picture still covers mid.
        uitest::SendButton(w, GDK_2BUTTON_PRESS, mid.x, mid.y);
    });
    EXPECT_EQ(v.ShowModal(), 0);
    EXPECT_TRUE(v.IsClosed());

    CViewImageWnd again(file);
    again.Create(nullptr, L"Quelora", 0x10CF0000);
    uitest::Later(60, [&] { uitest::SendKey(again.GetHWND(), GDK_KEY_Escape); });
    EXPECT_EQ(again.ShowModal(), 0);
}
