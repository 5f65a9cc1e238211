// A window's tree drawn into an image surface, checked at chosen pixels
// (sturdier across font versions than a whole-picture comparison).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "KitTestSupport.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "uikit/Image.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"

namespace {

// 10 x 10: a 2-pixel red frame around a blue middle.
std::string FramePng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 2, 2, 6, 6);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    // Cairo hands over the PNG in several pieces, so the callback appends each to the string
    // passed as its closure. The string is complete once this call returns.
    cairo_surface_write_to_png_stream(
        s, [](void* c, const unsigned char* d, unsigned n) {
            static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

constexpr UiColor kBack = 0xFF336699, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// Each test gets its own manager with the tree of render.xml attached. The fixture owns the
// surface it draws into: Render replaces it and TearDown releases the last one. At reads that
// surface, so a test has to call Render before it.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pictures are put in place before the layout that is drawn with them is built.
        // QuadPng takes its colours as top left, top right, bottom left, bottom right, which is
        // the order the checks on quad.png below rely on.
        kittest::UseFixtureSkin({{"img/frame.png", FramePng()},
                                 {"img/green.png", kittest::SolidPng(4, 4, kGreen)},
                                 {"img/quad.png", kittest::QuadPng(20, 20, kRed, kGreen, kBlue, 0xFFFFFFFF)}});
        CDialogBuilder builder;
        CControlUI* root = builder.Create(L"render.xml", L"", nullptr, &pm);
        ASSERT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
    }
    void TearDown() override {
        // The surface is still null in tests that never call Render, and when SetUp stops at its
        // assertion, since TearDown runs even then.
        if (surface) cairo_surface_destroy(surface);
    }
    UiColor At(int x, int y) { return kittest::PixelAt(surface, x, y); }
    // Draws the tree as it stands at the moment of the call. A test that changes a control has to
    // call this again before At can see the change; the earlier surface is released first, so
    // repeated calls leak nothing.
    void Render() {
        if (surface) cairo_surface_destroy(surface);
        surface = pm.RenderToSurface();
    }
    CPaintManagerUI pm;
    cairo_surface_t* surface = nullptr;
};

} // namespace

TEST_F(RenderTest, ImagesColoursBordersAndCorners) {
    Render();
    ASSERT_EQ(cairo_image_surface_get_width(surface), 240);
    ASSERT_EQ(cairo_image_surface_get_height(surface), 120);
    // Colours are 0xAARRGGBB, so 0 means fully transparent, as outside the round corners. The two
    // frame controls are told apart by where red ends: with nine slices x = 16 is already blue,
    // while plain scaling still shows red at x = 13.
    struct Case { int x, y; UiColor color; const char* what; } cases[] = {
        {120, 55, kBack, "background colour"},
        {0, 0, 0, "round corner cut away"},
        {239, 119, 0, "round corner cut away"},
        {11, 11, kRed, "nine-slice corner"},
        {11, 30, kRed, "nine-slice left edge stays 2 wide"},
        {16, 30, kBlue, "nine-slice middle stretched"},
        {30, 30, kBlue, "nine-slice middle"},
        {13, 80, kRed, "plain scaling widens the frame"},
        {30, 80, kBlue, "plain scaling middle"},
        {70, 20, kGreen, "dest rectangle"},
        {62, 12, kBack, "outside dest"},
        {80, 80, kGreen, "source rectangle (top-right quarter)"},
        {61, 61, kGreen, "source rectangle fills the control"},
        {110, 30, 0xFFFFFF00, "border"},
        {130, 30, kBack, "inside the border"},
        {195, 30, kGreen, "button normal image, the hidden label not drawn"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(kittest::Near(At(c.x, c.y), c.color, 24))
            << c.what << " at " << c.x << "," << c.y << ": " << std::hex << At(c.x, c.y);

    // Text: some pixels of the label are near white, the rest is background.
    int bright = 0;
    // Near yields a bool, so the sum counts matching pixels among 120 x 40 = 4800. The wide
    // tolerance of 60 lets slightly blended glyph pixels count too, and the low threshold below
    // does not depend on one font's shapes.
    for (int y = 60; y < 100; ++y)
        for (int x = 110; x < 230; ++x) bright += kittest::Near(At(x, y), 0xFFFFFFFF, 60);
    EXPECT_GT(bright, 40);
    // A label area filled with white would pass the count above as well, so a point near its
    // corner has to keep the background.
    EXPECT_TRUE(kittest::Near(At(112, 62), kBack, 24));
    const std::string out = QUELORA_BINARY_DIR "/uikit-render.png";
    EXPECT_EQ(cairo_surface_write_to_png(surface, out.c_str()), CAIRO_STATUS_SUCCESS);
}

// The whole picture, written as PNG and read back, against the reference kept
// with the tests: every pixel but those of the text, whose glyphs change with
// font versions. When the drawing changes on purpose, look at the
// uikit-render.png a run writes and copy it over the reference.
TEST_F(RenderTest, PngMatchesTheReferenceOutsideTheText) {
    Render();
    // Named apart from uikit-render.png, so this test does not overwrite the picture the test
    // above leaves behind.
    const std::string out = QUELORA_BINARY_DIR "/uikit-render-reference-check.png";
    ASSERT_EQ(cairo_surface_write_to_png(surface, out.c_str()), CAIRO_STATUS_SUCCESS);
    const std::string refPath = QUELORA_SOURCE_DIR "/tests/fixtures/uikit/render-reference.png";
    // The fresh drawing is read back from its file rather than compared in memory, so both sides
    // have been through the same conversion to PNG and back.
    cairo_surface_t* written = cairo_image_surface_create_from_png(out.c_str());
    cairo_surface_t* reference = cairo_image_surface_create_from_png(refPath.c_str());
    // Cairo returns a surface in an error state, not null, when a file is absent or unreadable.
    // The status therefore has to be checked before the sizes mean anything.
    ASSERT_EQ(cairo_surface_status(written), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS) << refPath;
    // The loops below run over the reference's size for both pictures, so the sizes must agree
    // first or pixels outside the written one would be read.
    const int w = cairo_image_surface_get_width(reference), h = cairo_image_surface_get_height(reference);
    ASSERT_EQ(cairo_image_surface_get_width(written), w);
    ASSERT_EQ(cairo_image_surface_get_height(written), h);
    // The masked area is taken from the control itself, so it follows the label when the layout
    // moves it.
    const UiRect text = pm.FindControl(L"text")->GetPos();
    int differing = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (text.Contains(UiPoint{x, y})) continue;
            UiColor got = kittest::PixelAt(written, x, y), want = kittest::PixelAt(reference, x, y);
            if (kittest::Near(got, want, 16)) continue;
            // Every mismatch is counted but only the first is described. The scan goes row by row,
            // so that is the topmost one, and the leftmost in its row.
            if (differing++ == 0) {
                std::ostringstream where;
                where << x << "," << y << ": " << std::hex << got << " instead of " << want;
                first = where.str();
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << first;
    cairo_surface_destroy(written);
    cairo_surface_destroy(reference);
}

TEST_F(RenderTest, StateImagesFollowHoverAndEnabled) {
    // The position goes straight to the manager, as no window exists here. The point lies on the
    // button, whose normal image is green there.
    pm.MouseMove(UiPoint{195, 30});
    Render();
    EXPECT_TRUE(kittest::Near(At(165, 15), kRed, 24)) << "hot image (quad, top-left red)";
    EXPECT_TRUE(kittest::Near(At(225, 45), 0xFFFFFFFF, 24));
    // The pointer still rests on the button, so this also checks that the disabled image wins over
    // the hot one.
    pm.FindControl(L"btn")->SetEnabled(false);
    Render();
    EXPECT_TRUE(kittest::Near(At(195, 30), kBlue, 24)) << "disabled image (frame middle)";
    // The hidden label shares the button's place, so the same point now turns from the frame's
    // blue to red.
    pm.FindControl(L"btn")->SetVisible(false);
    pm.FindControl(L"hidden")->SetVisible(true);
    Render();
    EXPECT_TRUE(kittest::Near(At(195, 30), kRed, 24)) << "the label shown instead";
}

TEST_F(RenderTest, MissingImageDrawsNothingAndRemovedImageReloads) {
    // The point (70, 20) is green with the layout's own image, so finding the background there
    // shows that the earlier image is gone and nothing took its place.
    pm.FindControl(L"dest")->SetBkImage(L"img/none.png");
    Render();
    EXPECT_TRUE(kittest::Near(At(70, 20), kBack, 24));
    const TImageInfo* img = pm.GetImageEx(L"img/green.png");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(pm.GetImageEx(L"img/green.png"), img);  // kept
    // After this the pointer in img must not be used. The next lookup is only checked for not
    // being null, because a reloaded image could land at the same address; its backslash also
    // checks that both separators find the same file.
    pm.RemoveImage(L"img/green.png");
    EXPECT_NE(pm.GetImageEx(L"img\\green.png"), nullptr);
    EXPECT_EQ(pm.GetImageEx(L"img/none.png"), nullptr);
}

// A large picture shown small is filtered down once and the copy drawn at
// later paints, pixel for pixel as the picture itself would draw.
TEST_F(RenderTest, APictureShownSmallIsShrunkOnceAndDrawsAsItself) {
    kittest::UseFixtureSkin({{"img/big.png", kittest::QuadPng(400, 240, kRed, kGreen, kBlue, 0xFFFFFFFF)}});
    const TImageInfo* img = pm.GetImageEx(L"img/big.png");
    ASSERT_NE(img, nullptr);
    // Draws one case on a fresh 120 x 80 surface, either through DrawImage with its description
    // or, when direct is set, from the full-size picture as the expected result. The caller
    // destroys the surface returned.
    const auto draw = [&](const std::wstring& description, const UiRect& rc, bool direct) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 80);
        cairo_t* cr = cairo_create(s);
        // These fractions of 255 are 51, 102 and 153, the same colour as kBack. A background that
        // is not black or white makes errors in the faded case visible.
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
        cairo_paint(cr);
        if (direct) {
            // Has to agree with the fade='128' in the table, since the direct path does not parse
            // the description.
            const int fade = description.find(L"fade") != std::wstring::npos ? 128 : 255;
            uikit::DrawSurface(cr, img->surface, img->width, img->height, rc, UiRect{}, UiRect{}, fade, false, false,
                               false);
        } else {
            EXPECT_TRUE(uikit::DrawImage(cr, &pm, rc, UiRect{0, 0, 120, 80}, description));
        }
        cairo_destroy(cr);
        return s;
    };
    // The cases depend on their order, as the copies add up. The first three share one at 100 x
    // 60, the fade being applied while drawing; 50 x 30, 120 x 80 and 40 x 24 bring it to four; 41
    // x 24 pushes one out; 300 x 200 adds none.
    struct Case {
        const wchar_t* description;
        UiRect rc;
        size_t kept;  // copies the picture keeps afterwards
    } cases[] = {
        {L"file='img/big.png'", {10, 10, 110, 70}, 1},
        {L"file='img/big.png'", {10, 10, 110, 70}, 1},  // the same size again: the same copy
        {L"file='img/big.png' fade='128'", {10, 10, 110, 70}, 1},
        {L"file='img/big.png'", {0, 0, 50, 30}, 2},
        {L"file='img/big.png'", {0, 0, 120, 80}, 3},
        {L"file='img/big.png'", {5, 5, 45, 29}, 4},
        {L"file='img/big.png'", {5, 5, 46, 29}, 4},  // no more than four: the oldest goes
        {L"file='img/big.png'", {0, 0, 300, 200}, 4},  // near its own size: drawn as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rc.Width() << "x" << c.rc.Height());
        cairo_surface_t* got = draw(c.description, c.rc, false);
        cairo_surface_t* want = draw(c.description, c.rc, true);
        int differing = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                differing += !kittest::Near(kittest::PixelAt(got, x, y), kittest::PixelAt(want, x, y), 2);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(img->shrunk.size(), c.kept);
        cairo_surface_destroy(got);
        cairo_surface_destroy(want);
    }
    // A picture dropped from the window's images takes its copies along.
    pm.RemoveImage(L"img/big.png");
    // The picture is fetched again because the removal ended the life of the old pointer.
    ASSERT_NE(img = pm.GetImageEx(L"img/big.png"), nullptr);
    EXPECT_TRUE(img->shrunk.empty());
}

// Pictures with and without alpha come out as the premultiplied pixels they
// hold: opaque, translucent and clear alike.
TEST(ImageDecodingTest, PicturesWithAndWithoutAlphaKeepTheirColours) {
    GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 8);
    // The fill colour is RGBA, so 0x3366CCFF here is the 0xFF3366CC expected below. The pixbuf has
    // no alpha channel, and the last byte is ignored.
    gdk_pixbuf_fill(rgb, 0x3366CCFF);
    gchar* jpeg = nullptr;
    gsize jpegSize = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(rgb, &jpeg, &jpegSize, "jpeg", nullptr, "quality", "100", nullptr));
    g_object_unref(rgb);
    // In a 16 x 8 quad each quarter is 8 x 4, so (2,2) falls in the top left one and (13,6) in the
    // bottom right one.
    struct Case {
        const char* what;
        std::string bytes;
        UiColor left, right;  // at (2,2) and (13,6), un-premultiplied
    } cases[] = {
        {"JPEG, no alpha", std::string(jpeg, jpegSize), 0xFF3366CC, 0xFF3366CC},
        {"PNG, opaque and translucent", kittest::QuadPng(16, 8, kRed, 0x80336699, kRed, 0x80336699), kRed, 0x80336699},
        {"PNG, clear and nearly clear", kittest::QuadPng(16, 8, 0x00000000, 0x10FF0000, 0, 0x10FF0000), 0,
         0x10FF0000},
    };
    // The case table has copied the bytes into its own string, so the buffer can go before the
    // loop.
    g_free(jpeg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0, height = 0;
        cairo_surface_t* s = uikit::DecodeImage(c.bytes, &width, &height);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 8);
        // The tolerance covers JPEG loss and the rounding of premultiplied pixels. Red 51 at alpha
        // 128 is held as 26, since 51 * 128 / 255 = 25.6, and comes back as about 52.
        EXPECT_TRUE(kittest::Near(kittest::PixelAt(s, 2, 2), c.left, 4)) << std::hex << kittest::PixelAt(s, 2, 2);
        EXPECT_TRUE(kittest::Near(kittest::PixelAt(s, 13, 6), c.right, 4)) << std::hex << kittest::PixelAt(s, 13, 6);
        cairo_surface_destroy(s);
    }
}

// A picture a worker decoded ahead is what the first load of the file takes;
// a file replaced after the decoding, a file that is no picture and a
// picture nobody took in time are decoded by the window as before.
TEST_F(RenderTest, APictureDecodedAheadIsTakenOnlyForTheBytesItWasDecodedFrom) {
    testsupport::TempDir dir;
    const std::string file = dir / "cache/shot.png";
    const std::wstring path = platform::FromUtf8(file);
    // The thread is joined at once, so the decoding has finished before the next line and the
    // counts checked below cannot race with it.
    const auto decodeOnWorker = [&] { std::thread([&] { uikit::DecodeAhead(path); }).join(); };
    // The image is removed first, or the manager would hand back the one it keeps without looking
    // at the file. A failed load gives 0, which matches none of the opaque colours expected.
    const auto colourLoaded = [&] {
        pm.RemoveImage(path);
        const TImageInfo* img = pm.GetImageEx(path);
        return img ? kittest::PixelAt(img->surface, 1, 1) : UiColor{0};
    };
    // The waiting pictures belong to no manager, so anything left over from elsewhere in the
    // process would shift every count below.
    ASSERT_EQ(uikit::PicturesDecodedAhead(), 0u);

    testsupport::WriteFile(file, kittest::SolidPng(30, 20, kGreen));
    decodeOnWorker();
    decodeOnWorker();  // once for a file already waiting
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 1u);
    const TImageInfo* img = pm.GetImageEx(path);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 30);
    EXPECT_EQ(img->height, 20);
    // The last column and row of a 30 x 20 picture. A solid opaque PNG loses nothing, hence the
    // tolerance of 0.
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(img->surface, 29, 19), kGreen, 0));
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 0u) << "taken by the load";

    decodeOnWorker();
    // The new file has the same path and dimensions as the decoded one, so neither can tell the
    // two apart.
    testsupport::WriteFile(file, kittest::SolidPng(30, 20, kBlue));
    EXPECT_TRUE(kittest::Near(colourLoaded(), kBlue, 0)) << "the file as it is now";
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 0u) << "the stale picture dropped";

    testsupport::WriteFile(file, "not a picture");
    decodeOnWorker();
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 0u);
    // DecodeAhead has to cope with a missing file without throwing, because an exception leaving a
    // thread's function ends the whole process.
    std::thread([] { uikit::DecodeAhead(L"/nonexistent/shot.png"); }).join();
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 0u);

    testsupport::WriteFile(file, kittest::SolidPng(30, 20, kRed));
    decodeOnWorker();
    // The limit is in microseconds of the monotonic clock. Adding one puts it after the decoding
    // just done, even if the clock has not moved since.
    uikit::DropPicturesDecodedBefore(g_get_monotonic_time() + 1);
    EXPECT_EQ(uikit::PicturesDecodedAhead(), 0u);
    EXPECT_TRUE(kittest::Near(colourLoaded(), kRed, 0));
}

// A nine-slice image drawn at the fractional scales a window shrunk to fit
// its screen uses: one flat colour, with no seam where the slices meet.
TEST(NineSliceTest, AtAFractionalScaleTheSlicesMeetWithoutASeam) {
    constexpr UiColor kGrey = 0xFF404040;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    cairo_t* icr = cairo_create(image);
    cairo_set_source_rgb(icr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
    cairo_paint(icr);
    cairo_destroy(icr);
    // At these scales slice edges fall between pixels. The left slice ends at 13 + 10 = 23, which
    // is 34.5 at scale 1.5 and about 21.3 at 0.92625.
    for (const double scale : {0.92625, 0.8333, 1.5}) {
        SCOPED_TRACE(scale);
        // The surface starts out transparent, so a seam shows as missing alpha. Two slices each
        // covering half of a pixel with smoothed edges would leave it only 75 percent opaque, well
        // outside the tolerance of 2.
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
        cairo_t* cr = cairo_create(out);
        cairo_scale(cr, scale, scale);
        // With corners of 10 in a 30 x 30 image, the middle 10 pixels stretch to 180 across and
        // 130 down in this 200 x 150 rectangle.
        uikit::DrawSurface(cr, image, 30, 30, UiRect{13, 17, 213, 167}, UiRect{}, UiRect{10, 10, 10, 10}, 255, false, false,
                    false);
        cairo_destroy(cr);
        // Cairo asks for a flush before the pixels of a surface are read directly.
        cairo_surface_flush(out);
        // Every pixel wholly inside the drawn rectangle.
        int seams = 0;
        // The margin of one pixel leaves out the smoothed outer edge. At scale 1.5 the rows run
        // from ceil(25.5) + 1 = 27 to 248, and the columns from 21 to 317.
        for (int y = int(std::ceil(17 * scale)) + 1; y < int(167 * scale) - 1; ++y)
            for (int x = int(std::ceil(13 * scale)) + 1; x < int(213 * scale) - 1; ++x)
                seams += !kittest::Near(kittest::PixelAt(out, x, y), kGrey, 2);
        EXPECT_EQ(seams, 0);
        cairo_surface_destroy(out);
    }
    // One source image serves all the scales, so it is released only after the loop.
    cairo_surface_destroy(image);
}
