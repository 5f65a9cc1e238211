// The three skin archives as the programs receive them: every layout a
// program builds is there, every picture a layout names is there and decodes,
// the default pictures and the icons are there, and the animations are
// well-formed animated PNGs.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "SkinReader.h"
#include "skins/SkinZip.h"

namespace {

using skintest::ReadZip;

// The program name doubles as the suffix of the test names, so it must be unique and hold only
// letters, digits or underscores.
struct SkinCase {
    const char* program;
    std::string_view (*bytes)();
    std::vector<std::string> layouts;  // the layouts the program builds
};

// A static inside a function is built on first use, so the table is ready whenever the test
// registration below asks for it, whatever the order in which globals are initialised.
const std::vector<SkinCase>& Skins() {
    static const std::vector<SkinCase> skins = {
        {"queloraplay", skins::QueloraplaySkinZip, {"main.xml", "msgbox.xml", "wait.xml", "viewpath.xml", "viewimg.xml", "login.xml", "logout.xml",
          "setpsd.xml", "pay.xml", "PopupWebWnd.xml", "selpath.xml", "selpluginpath.xml"}},
        {"update", skins::UpdateSkinZip, {"MainWnd.xml"}},
        {"uninstall", skins::UninstallSkinZip, {"main.xml"}},
    };
    return skins;
}

void PrintTo(const SkinCase& c, std::ostream* os) { *os << c.program; }

class SkinArchive : public ::testing::TestWithParam<SkinCase> {
protected:
    // Each test unzips the archive again into its own map. A fatal failure here makes GoogleTest
    // skip the test body, so no test goes on to loop over an empty map and pass without checking
    // anything.
    void SetUp() override {
        entries = ReadZip(GetParam().bytes());
        ASSERT_FALSE(entries.empty()) << GetParam().program << ": the embedded skin is no readable zip archive";
    }
    std::map<std::string, std::string> entries;
};

TEST_P(SkinArchive, HoldsTheProgramsLayouts) {
    for (const auto& layout : GetParam().layouts) EXPECT_TRUE(entries.count(layout)) << layout;
}

TEST_P(SkinArchive, EveryPictureALayoutNamesIsThere) {
    int layouts = 0;
    for (const auto& [name, text] : entries) {
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // compare would throw. For "main.xml" the comparison starts at position 4 and matches.
        // Layouts outside the program's list are checked too.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
        ++layouts;
        std::string error;
        auto root = skintest::ParseLayout(text, &error);
        ASSERT_TRUE(root) << name << ": " << error;
        // One attribute can yield several references, hence the third loop. References pass
        // through NormalizePath because the archive keys have the form "img/icon_16.png", while a
        // path may be written with a leading slash.
        for (const skintest::Element* e : skintest::AllElements(*root))
            for (const auto& [attr, value] : e->attrs)
                for (const auto& ref : skintest::ImageReferences(attr, value))
                    EXPECT_TRUE(entries.count(skintest::NormalizePath(ref)))
                        << name << ": <" << e->tag << " " << attr << "> names \"" << ref << "\", which the skin lacks";
    }
    // This keeps the test from passing by finding no layouts. The main program needs at least 12,
    // and further layouts are allowed.
    EXPECT_GE(layouts, static_cast<int>(GetParam().layouts.size()));
}

TEST_P(SkinArchive, EveryPictureDecodes) {
    for (const auto& [name, data] : entries) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        // Naming the type binds the loader to PNG, so a picture of another format under a .png
        // name fails instead of being detected and accepted.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        ASSERT_TRUE(loader);
        // Both steps count: write can accept a truncated file, and close is what reports that the
        // picture is incomplete.
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
        // The loader owns this pixbuf, so it is not released here and must not be used after the
        // loader is.
        GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        EXPECT_TRUE(pixbuf && gdk_pixbuf_get_width(pixbuf) > 0) << name;
        // A loader has to be closed before its last reference goes. When write fails, the && above
        // never reaches close, so that is made up for here.
        if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
}

TEST_P(SkinArchive, HoldsTheWindowIconInSeveralSizes) {
    for (int size : {16, 32, 48, 64, 128, 256}) {
        std::string name = "img/icon_" + std::to_string(size) + ".png";
        auto it = entries.find(name);
        ASSERT_NE(it, entries.end()) << name;
        auto chunks = skintest::ReadPngChunks(it->second);
        ASSERT_FALSE(chunks.empty()) << name;
        // The first chunk of a PNG is IHDR, which begins with width and height as four big-endian
        // bytes each; size 16 is stored as 00 00 00 10. The picture's real size is thus checked,
        // not just its file name.
        EXPECT_EQ(skintest::BigEndian32(chunks[0].data, 0), static_cast<uint32_t>(size)) << name;
        EXPECT_EQ(skintest::BigEndian32(chunks[0].data, 4), static_cast<uint32_t>(size)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SkinArchive, ::testing::ValuesIn(Skins()),
                         [](const auto& info) { return std::string(info.param.program); });

// The plain tests from here on share the suite name but not the fixture. They have no entries
// member and read the main program's archive themselves.
TEST(SkinArchive, TheArchiveIsTheSameOnEveryLookUp) {
    // The programs hand the bytes to the kit once; the view must stay put.
    auto a = skins::QueloraplaySkinZip();
    auto b = skins::QueloraplaySkinZip();
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.size(), b.size());
}

// The default pictures of the catalogue and the pictures that the list rows
// and dialogs set from code, not from a layout.
TEST(SkinArchive, HoldsEveryPictureTheProgramSetsInCode) {
    auto entries = ReadZip(skins::QueloraplaySkinZip());
    for (const char* path : {"/img/CategoryInfoLogoIconDef.png", "/img/CategoryInfoBgIconDef.png",
                             "/img/CategoryInfoIconDef.png", "/img/CategoryInfoSlideIconDef.png",
                             "/img/CategoryInfoBigIconDef.png", "/img/PluginsDetailsIconDef.png",
                             "/img/PluginIconDef.png", "/img/GameIconDef.png", "/img/korva.png", "/img/ravo.png",
                             "/img/pellin.png", "/img/CategoryHot.png", "/img/gameaddcategory.png",
                             "img/game_label_bk.png", "img/pluginlist_hot.png", "img/pluginlist_sel.png",
                             "img/ellipseh.png", "img/gameadd.png", "img/download.png", "img/download_hot.png",
                             "img/process.png", "img/cancel.png", "img/view.png", "img/view_hot.png",
                             "img/startexe_nor.png", "img/startexe_hot.png", "img/startexedrop_nor.png",
                             "img/startexedrop_hot.png", "img/checknor.png", "img/checksel.png",
                             "img/paytimeout.png", "img/paysuccess.png", "img/rqwaitsmaller.png"})
        EXPECT_TRUE(entries.count(skintest::NormalizePath(path))) << path;
}

// An animation must decode frame by frame: acTL announces more than one
// frame, every frame has its fcTL with consecutive sequence numbers, and each
// frame's data inflates to a full canvas of RGBA rows.
TEST(SkinArchive, AnimationsAreWellFormedAnimatedPngs) {
    auto entries = ReadZip(skins::QueloraplaySkinZip());
    for (const char* name : {"img/loading.png", "img/rqwaitsmaller.png", "img/paysuccess.png"}) {
        SCOPED_TRACE(name);
        auto it = entries.find(name);
        ASSERT_NE(it, entries.end());
        auto chunks = skintest::ReadPngChunks(it->second);
        // Header, animation control and at least one more chunk are needed before chunks[0] and
        // chunks[1] may be read.
        ASSERT_GE(chunks.size(), 3u);
        ASSERT_EQ(chunks[0].type, "IHDR");
        uint32_t width = skintest::BigEndian32(chunks[0].data, 0);
        uint32_t height = skintest::BigEndian32(chunks[0].data, 4);
        ASSERT_EQ(chunks[0].data[8], 8);  // bit depth
        ASSERT_EQ(chunks[0].data[9], 6);  // RGBA
        ASSERT_EQ(chunks[1].type, "acTL") << "the animation control must precede the image data";
        uint32_t frames = skintest::BigEndian32(chunks[1].data, 0);
        EXPECT_GT(frames, 1u);

        // fcTL and fdAT chunks share this one counter, while IDAT carries no number. Three frames
        // with one data chunk each run fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
        uint32_t expectedSequence = 0;
        std::vector<std::string> frameData;
        for (const auto& c : chunks) {
            if (c.type == "fcTL") {
                EXPECT_EQ(skintest::BigEndian32(c.data, 0), expectedSequence++);
                EXPECT_EQ(skintest::BigEndian32(c.data, 4), width);
                EXPECT_EQ(skintest::BigEndian32(c.data, 8), height);
                // Each fcTL opens a new frame, and the data chunks after it are appended to that
                // frame. A frame may be split over several chunks that form one zlib stream, so
                // they are joined before inflating.
                frameData.emplace_back();
            } else if (c.type == "IDAT") {
                // Requiring one open frame also means an fcTL must precede the IDAT data, which
                // makes the still picture the first frame of the animation.
                ASSERT_EQ(frameData.size(), 1u) << "IDAT belongs to the first frame only";
                frameData.back() += c.data;
            } else if (c.type == "fdAT") {
                ASSERT_GE(frameData.size(), 2u);
                EXPECT_EQ(skintest::BigEndian32(c.data, 0), expectedSequence++);
                // The first four bytes of an fdAT chunk are its sequence number and would corrupt
                // the zlib stream if they were kept.
                frameData.back() += c.data.substr(4);
            }
        }
        ASSERT_EQ(frameData.size(), frames);
        for (size_t i = 0; i < frameData.size(); ++i) {
            // Each row is one filter byte plus four bytes per pixel, so a 2 by 2 frame inflates to
            // 2 * (1 + 8) = 18 bytes. This holds only for the 8-bit RGBA format asserted above.
            uLongf size = height * (1 + width * 4);
            // The spare byte exposes data that is too long: one byte extra gives got = size + 1,
            // and anything longer makes uncompress fail.
            std::string pixels(size + 1, '\0');
            // uncompress reads this as the buffer's capacity and overwrites it with the number of
            // bytes written, so it must be set again for each frame.
            uLongf got = pixels.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &got,
                                 reinterpret_cast<const Bytef*>(frameData[i].data()), frameData[i].size()),
                      Z_OK)
                << "frame " << i;
            EXPECT_EQ(got, size) << "frame " << i;
        }
    }
}

} // namespace
