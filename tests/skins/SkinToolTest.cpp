// The skin builder itself: the same sources give the same archive, a later
// source folder replaces an earlier one's file, and sources it cannot turn
// into a sound skin fail the build instead of slipping into the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SkinReader.h"
#include "support/TempDir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A square drawing of the given size.
std::string Square(int size) {
    const std::string n = std::to_string(size);
    std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width=")svg";
    svg += n;
    svg += R"svg(" height=")svg";
    svg += n;
    svg += R"svg("><rect width="100%" height="100%" fill="#0E8A7E"/></svg>)svg";
    return svg;
}

// Three frames in which the rotation changes from 0 to 90; the braces mark the changing value.
const char* kSpinner =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" data-apng-frames="3" data-apng-delay-ms="40">)svg"
    R"svg(<rect x="5" y="5" width="10" height="10" fill="#fff" transform="rotate({{0:90}} 10 10)"/></svg>)svg";

// The output path is quoted here but sources goes in as it is, so that one string can name several
// folders separated by spaces. Error output is dropped because the refusal cases below print
// errors on purpose.
int Build(const std::string& out, const std::string& sources) {
    std::string command = "'" QUELORA_PYTHON3 "' '" QUELORA_SOURCE_DIR "/tools/skin/build_skin.py' --out '";
    command += out;
    command += "' ";
    command += sources;
    command += " 2>/dev/null";
    return testsupport::Run(command);
}

uint32_t PngWidth(const std::string& png) {
    auto chunks = skintest::ReadPngChunks(png);
    // A PNG starts with its IHDR chunk, whose first four data bytes are the width. Bytes that are
    // no PNG give 0, which matches none of the sizes the tests expect.
    return chunks.empty() ? 0 : skintest::BigEndian32(chunks[0].data, 0);
}

TEST(SkinTool, BuildsTheSameArchiveFromTheSameSources) {
    TempDir dir;
    WriteFile(dir / "src/main.xml", "<Window size=\"10,10\"><Control/></Window>");
    WriteFile(dir / "src/img/square.svg", Square(12));
    WriteFile(dir / "src/img/spin.svg", kSpinner);
    ASSERT_EQ(Build(dir / "a.zip", dir / "src"), 0);
    // Only the output name differs between the two runs, so a difference in the bytes must come
    // from the builder itself, such as a time stamp or an unstable file order.
    ASSERT_EQ(Build(dir / "b.zip", dir / "src"), 0);
    std::string a = ReadFile(dir / "a.zip");
    EXPECT_EQ(a, ReadFile(dir / "b.zip"));

    auto entries = skintest::ReadZip(a);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["main.xml"], "<Window size=\"10,10\"><Control/></Window>");
    // Drawings go in as .svg and come out as .png under the same folder and base name. Indexing a
    // missing entry yields an empty string, so the width is 0 and the check fails without a crash.
    EXPECT_EQ(PngWidth(entries["img/square.png"]), 12u);
    auto chunks = skintest::ReadPngChunks(entries["img/spin.png"]);
    ASSERT_GE(chunks.size(), 2u);
    // acTL is the chunk that makes a PNG animated, and it is expected directly after IHDR. It
    // begins with the frame count, here the 3 of data-apng-frames.
    ASSERT_EQ(chunks[1].type, "acTL");
    EXPECT_EQ(skintest::BigEndian32(chunks[1].data, 0), 3u);
}

TEST(SkinTool, ALaterSourceFolderReplacesAFileOfTheSameName) {
    TempDir dir;
    WriteFile(dir / "common/img/square.svg", Square(8));
    WriteFile(dir / "common/img/shared.svg", Square(4));
    WriteFile(dir / "own/img/square.svg", Square(16));
    // The space inside "common " separates the two folders on the command line. Their order
    // matters: own comes last, so its 16 pixel square must win over the 8 pixel one, while
    // shared.svg, found only in common, must survive.
    ASSERT_EQ(Build(dir / "s.zip", dir / "common " + dir / "own"), 0);
    auto entries = skintest::ReadZip(ReadFile(dir / "s.zip"));
    EXPECT_EQ(PngWidth(entries["img/square.png"]), 16u);
    EXPECT_EQ(PngWidth(entries["img/shared.png"]), 4u);
}

TEST(SkinTool, RefusesSourcesThatMakeNoSoundSkin) {
    struct Bad {
        const char* what;
        const char* file;
        std::string content;
    };
    // Each animation case carries a single fault: the one-frame drawing does have a changing
    // value, and the drawing without one does have three frames. A refusal can then be put down to
    // the rule named in what.
    const Bad cases[] = {
        {"a picture that was not drawn here", "img/photo.png", "\x89PNG\r\n\x1a\n"},
        {"a layout that is not well-formed", "main.xml", "<Window><Control></Window>"},
        {"a drawing that is not well-formed", "img/a.svg", "<svg><rect></svg>"},
        {"an animation of one frame", "img/a.svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4" data-apng-frames="1"><rect width="{{1:4}}" height="4"/></svg>)svg"},
        {"an animation without a changing value", "img/a.svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4" data-apng-frames="3"><rect width="4" height="4"/></svg>)svg"},
        {"an animation whose canvas changes size", "img/a.svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="{{4:8}}" height="4" data-apng-frames="2"><rect width="4" height="4"/></svg>)svg"},
        {"a changing value outside an animation", "img/a.svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="{{1:4}}" height="4"/></svg>)svg"},
    };
    for (const Bad& b : cases) {
        // A new folder for each case keeps a bad file, or an archive, of one case from deciding
        // the result of the next.
        TempDir dir;
        WriteFile(dir.path() + "/src/" + b.file, b.content);
        EXPECT_NE(Build(dir / "s.zip", dir / "src"), 0) << b.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "s.zip")) << b.what << ": no archive may be left";
    }
}

} // namespace
