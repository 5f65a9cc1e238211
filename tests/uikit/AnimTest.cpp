// Animated pictures: APNG frames composed with their blend and dispose
// operations, GIF frames, and the controls that play them on kit timers.
#include <gtest/gtest.h>

#include <cstring>

#include <cairo.h>
#include <zlib.h>

#include "KitTestSupport.h"
#include "support/TempDir.h"
#include "uikit/Anim.h"
#include "uikit/Container.h"
#include "uikit/Image.h"
#include "uikit/PaintManager.h"

namespace {

// Writes small APNG files in memory from solid-coloured frames, decodes them and compares single
// pixels and delays with what the blend and dispose operations must give. MakeApng takes plain
// PNGs apart with SplitPng and puts their data back together through Chunk and Be32. GIF frames
// come from fixture files instead. The last test plays both kinds in controls, on a main context
// of its own. Colours are written 0xAARRGGBB.
constexpr UiColor kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// Filled by position, so the order of the fields matters. Left out, the last four give a frame
// that is kept, replaces what is below it and stays for 1/10 of a second.
struct FrameSpec {
    int w, h, x, y;
    UiColor color;
    uint8_t dispose = 0, blend = 0;
    uint16_t delayNum = 1, delayDen = 10;
};

// PNG numbers are big-endian: the top byte goes first, so 258 becomes 00 00 01 02. The shift is
// signed because the loop ends when it falls below zero.
void Be32(std::string& s, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>(v >> sh));
}

// The length counts the data alone, while the CRC covers type and data together. IEND with no data
// thus has length 0 and a CRC of its four letters.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The IHDR and IDAT payloads of a plain PNG.
void SplitPng(const std::string& png, std::string& ihdr, std::string& idat) {
    // Starts behind the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and CRC.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended and spilling
        // into the other bytes.
        uint32_t len = (uint8_t(png[pos]) << 24) | (uint8_t(png[pos + 1]) << 16) | (uint8_t(png[pos + 2]) << 8) | uint8_t(png[pos + 3]);
        std::string type = png.substr(pos + 4, 4);
        if (type == "IHDR") ihdr = png.substr(pos + 8, len);
        // Appended, since a PNG may spread its pixel data over several IDAT chunks that form one
        // stream.
        if (type == "IDAT") idat += png.substr(pos + 8, len);
        pos += 12 + len;
    }
}

// A small APNG writer: the first frame is also the default image.
std::string MakeApng(const std::vector<FrameSpec>& frames, uint32_t plays = 0) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // fcTL and fdAT share one sequence, and IDAT takes no number. With two frames the order is
    // fcTL 0, IDAT, fcTL 1, fdAT 2.
    uint32_t seq = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameSpec& f = frames[i];
        std::string ihdr, idat;
        SplitPng(kittest::SolidPng(f.w, f.h, f.color), ihdr, idat);
        // The first frame's IHDR sets the canvas and the pixel format for the whole file; those of
        // later frames are dropped. acTL has to stand before IDAT, and plays of 0 means endless.
        if (i == 0) {
            Chunk(out, "IHDR", ihdr);
            std::string actl;
            Be32(actl, static_cast<uint32_t>(frames.size()));
            Be32(actl, plays);
            Chunk(out, "acTL", actl);
        }
        std::string fctl;
        Be32(fctl, seq++);
        Be32(fctl, f.w);
        Be32(fctl, f.h);
        Be32(fctl, f.x);
        Be32(fctl, f.y);
        fctl.push_back(static_cast<char>(f.delayNum >> 8));
        fctl.push_back(static_cast<char>(f.delayNum));
        fctl.push_back(static_cast<char>(f.delayDen >> 8));
        fctl.push_back(static_cast<char>(f.delayDen));
        fctl.push_back(static_cast<char>(f.dispose));
        fctl.push_back(static_cast<char>(f.blend));
        Chunk(out, "fcTL", fctl);
        if (i == 0) {
            Chunk(out, "IDAT", idat);
        } else {
            std::string fdat;
            Be32(fdat, seq++);
            Chunk(out, "fdAT", fdat + idat);
        }
    }
    Chunk(out, "IEND", "");
    return out;
}

// Decoded frames are whole canvases, so x and y count from the canvas corner even for a frame that
// covers only a part.
UiColor At(const uikit::AnimFrames& a, size_t frame, int x, int y) { return kittest::PixelAt(a.frames[frame].surface, x, y); }

} // namespace

TEST(ApngTest, FramesFollowBlendAndDisposeOperations) {
    // 8 x 8 red, then blue in the bottom-right quarter, then green in the top-left.
    struct Case {
        uint8_t secondDispose;
        UiColor bottomRightOfThird;
        const char* what;
    } cases[] = {
        {0, kBlue, "none: the blue stays"},
        {1, 0, "background: the blue square is cleared"},
        {2, kRed, "previous: the red before it comes back"},
    };
    // The second frame's dispose takes effect before the third is drawn. The third covers only the
    // top-left quarter, so pixel (6, 6) shows what the dispose left there, and (6, 1), which
    // neither small frame touches, stays red.
    for (const auto& c : cases) {
        std::string apng = MakeApng({{8, 8, 0, 0, kRed},
                                     {4, 4, 4, 4, kBlue, c.secondDispose, 1, 1, 4},
                                     {4, 4, 0, 0, kGreen, 0, 1, 0, 0}});
        uikit::AnimFrames a;
        std::string error;
        ASSERT_TRUE(uikit::DecodeApng(apng, a, &error)) << c.what << ": " << error;
        ASSERT_EQ(a.frames.size(), 3u);
        EXPECT_EQ(a.width, 8);
        EXPECT_EQ(a.height, 8);
        EXPECT_TRUE(kittest::Near(At(a, 0, 6, 6), kRed)) << c.what;
        EXPECT_TRUE(kittest::Near(At(a, 1, 6, 6), kBlue)) << c.what;
        EXPECT_TRUE(kittest::Near(At(a, 1, 1, 1), kRed)) << c.what;
        EXPECT_TRUE(kittest::Near(At(a, 2, 1, 1), kGreen)) << c.what;
        EXPECT_TRUE(kittest::Near(At(a, 2, 6, 1), kRed)) << c.what;
        EXPECT_TRUE(kittest::Near(At(a, 2, 6, 6), c.bottomRightOfThird)) << c.what;
        EXPECT_EQ(a.frames[0].delayMs, 100);   // 1/10 s
        EXPECT_EQ(a.frames[1].delayMs, 250);   // 1/4 s
        EXPECT_EQ(a.frames[2].delayMs, 10);    // 0: as fast as allowed
    }
}

TEST(ApngTest, SourceBlendReplacesAndOverBlendComposites) {
    // Frames of one APNG share one pixel format: the red is almost opaque so
    // that both frames are written with an alpha channel.
    const UiColor red = 0xFEFF0000;
    for (uint8_t blend : {uint8_t(0), uint8_t(1)}) {
        std::string apng = MakeApng({{8, 8, 0, 0, red}, {4, 4, 2, 2, 0x00000000, 0, blend}});
        uikit::AnimFrames a;
        ASSERT_TRUE(uikit::DecodeApng(apng, a));
        // The second frame is fully transparent: as source it wipes its square to 0, as over it
        // leaves the red. Pixel (0, 0) lies outside the square from 2 to 5 and must not change.
        EXPECT_TRUE(kittest::Near(At(a, 1, 3, 3), blend == 0 ? 0u : red)) << "blend " << int(blend);
        EXPECT_TRUE(kittest::Near(At(a, 1, 0, 0), red));
    }
}

TEST(ApngTest, StillOrDamagedFilesAreRefused) {
    uikit::AnimFrames a;
    std::string error;
    EXPECT_FALSE(uikit::DecodeApng(kittest::SolidPng(4, 4, kRed), a, &error));
    EXPECT_EQ(error, "no animation");
    EXPECT_FALSE(uikit::DecodeApng("not a png", a, &error));
    // The second frame would reach from 6 to 10 on a canvas of 8.
    EXPECT_FALSE(uikit::DecodeApng(MakeApng({{8, 8, 0, 0, kRed}, {4, 4, 6, 6, kBlue}}), a, &error));
    EXPECT_EQ(error, "frame outside the canvas");
    std::string good = MakeApng({{8, 8, 0, 0, kRed}, {4, 4, 0, 0, kBlue}});
    // IEND takes 12 bytes, so cutting 30 also removes the last 18 of the second frame's fdAT.
    EXPECT_FALSE(uikit::DecodeApng(good.substr(0, good.size() - 30), a, &error));
    // A chunk length that runs past the end.
    std::string bad = good;
    // Byte 8 is the top byte of the IHDR length, so 13 becomes 0x7F00000D.
    bad[8] = '\x7f';
    EXPECT_FALSE(uikit::DecodeApng(bad, a));
    EXPECT_TRUE(a.frames.empty());
}

TEST(GifTest, AnimatedGifGivesItsFramesStillGifNone) {
    std::string gif = testsupport::ReadFile(QUELORA_SOURCE_DIR "/tests/fixtures/uikit/skin/img/anim.gif");
    uikit::AnimFrames a;
    ASSERT_TRUE(uikit::DecodeGif(gif, a));
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_TRUE(kittest::Near(At(a, 0, 1, 1), kRed));
    EXPECT_TRUE(kittest::Near(At(a, 1, 1, 1), kBlue));
    EXPECT_EQ(a.frames[0].delayMs, 100);
    std::string still = testsupport::ReadFile(QUELORA_SOURCE_DIR "/tests/fixtures/uikit/skin/img/still.gif");
    // The result still holds the two frames decoded above; a still picture is refused even so.
    EXPECT_FALSE(uikit::DecodeGif(still, a));
    EXPECT_FALSE(uikit::DecodeGif("GIF89a", a));
}

TEST(AnimControlTest, ControlsPlayOnKitTimersAndStopWhenHidden) {
    // A context of the test's own, made the thread's default before any control exists, and the
    // one PumpUntil turns below.
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    {
        kittest::UseFixtureSkin({{"img/loading.png", MakeApng({{8, 8, 0, 0, kRed, 0, 0, 1, 100},
                                                               {8, 8, 0, 0, kBlue, 0, 0, 1, 100}}, 2)}});
        CPaintManagerUI pm;
        kittest::Recorder rec;
        pm.AddNotifier(&rec);
        auto* root = new CContainerUI;
        auto* apng = new CApngAnimUI;
        // The backslash path finds the picture stored under "img/loading.png", as the forward
        // slash does further down.
        apng->SetBkImage(L"img\\loading.png");
        auto* gif = new CGifAnimUI;
        gif->SetBkImage(L"img/anim.gif");
        auto* still = new CGifAnimUI;
        still->SetBkImage(L"img/still.gif");
        root->Add(apng);
        root->Add(gif);
        root->Add(still);
        pm.AttachDialog(root);
        EXPECT_TRUE(apng->Animator().IsPlaying());
        EXPECT_TRUE(gif->Animator().IsPlaying());
        EXPECT_FALSE(still->Animator().IsAnimated());  // drawn as a still picture
        // Two plays of two frames: it stops on the last frame.
        ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return !apng->Animator().IsPlaying(); }, 60000));
        EXPECT_EQ(apng->Animator().GetCurrentFrame(), 1);
        EXPECT_TRUE(rec.heard.empty());  // animation ticks are the kit's own
        gif->SetVisible(false);
        // Hiding stops the animation at once, with no turn of the loop in between.
        EXPECT_FALSE(gif->Animator().IsPlaying());
        // A new picture at run time starts over.
        apng->SetApngImage(L"img/loading.png");
        EXPECT_TRUE(apng->Animator().IsPlaying());
        EXPECT_EQ(apng->Animator().GetCurrentFrame(), 0);
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
}
