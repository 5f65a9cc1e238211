/*
 * Checks that PeVersion::Read finds the four-part version in a program's resources, and gives
 * nothing for a file it cannot follow. PeBuilder makes small valid images in memory; the failure
 * cases then damage one spot of such an image, so each refusal has a single cause. The last test
 * covers paths that are not regular files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/PeVersion.h"
#include "support/Fifo.h"
#include "support/PeBuilder.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using Version = std::array<uint16_t, 4>;
using testsupport::PeBuilder;

std::optional<Version> ReadBytes(const TempDir& tmp, const std::string& bytes) {
    WriteFile(tmp / "x.exe", bytes);
    return PeVersion::Read(tmp / "x.exe");
}

} // namespace

TEST(PeVersionTest, ReadsTheFixedVersionOf32And64BitImages) {
    TempDir tmp;
    PeBuilder pe;
    EXPECT_EQ(ReadBytes(tmp, pe.Build()), (Version{1, 2, 3, 4}));
    pe.pe32Plus = true;
    // 65535 and 40000 do not fit a signed 16-bit number, so a sign slip in any step would show.
    pe.version = {10, 0, 65535, 40000};
    EXPECT_EQ(ReadBytes(tmp, pe.Build()), (Version{10, 0, 65535, 40000}));
}

TEST(PeVersionTest, NothingForFilesWithoutAReadableVersion) {
    TempDir tmp;
    EXPECT_FALSE(PeVersion::Read(tmp / "missing.exe"));
    EXPECT_FALSE(ReadBytes(tmp, ""));
    EXPECT_FALSE(ReadBytes(tmp, "MZ but not a program"));
    // The literal is split after \x7f because the E of ELF is a hexadecimal digit and would join
    // the escape.
    EXPECT_FALSE(ReadBytes(tmp, "\x7f" "ELF........................................................."));

    PeBuilder noResources;
    noResources.withResources = false;
    EXPECT_FALSE(ReadBytes(tmp, noResources.Build()));

    PeBuilder iconsOnly;
    // Resource type 3 is an icon; version information is type 16.
    iconsOnly.resourceType = 3;
    EXPECT_FALSE(ReadBytes(tmp, iconsOnly.Build()));

    std::string cut = PeBuilder().Build();
    cut.resize(0x400 + 0x60);  // the version block runs past the end
    EXPECT_FALSE(ReadBytes(tmp, cut));

    std::string unsigned_ = PeBuilder().Build();
    // The block header takes 6 bytes and its UTF-16 key 32, padded to 40, where the fixed part
    // starts with its signature.
    unsigned_[0x400 + 0x58 + 40] = 0;  // no VS_FIXEDFILEINFO signature
    EXPECT_FALSE(ReadBytes(tmp, unsigned_));

    std::string loop = PeBuilder().Build();
    // A 16-byte directory and an 8-byte entry make 0x18, where the next directory starts; 20 bytes
    // on is its entry's offset. At offset 0 it leads to the root again, so the reader has to stop
    // by itself.
    loop[0x400 + 0x18 + 20] = 0x00;  // the name level points back at the root
    EXPECT_FALSE(ReadBytes(tmp, loop));
}

// A game's entry may name anything; a FIFO there must not hang the caller.
TEST(PeVersionTest, OnlyRegularFilesAreRead) {
    TempDir tmp;
    testsupport::MakeFifo(tmp / "game.exe");
    // Starts with a value, so the check below passes only if Read really returned nothing.
    std::optional<Version> version = Version{};
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(tmp / "game.exe", [&] { version = PeVersion::Read(tmp / "game.exe"); }));
    EXPECT_FALSE(version);
    std::filesystem::create_directories(tmp / "folder.exe");
    EXPECT_FALSE(PeVersion::Read(tmp / "folder.exe"));
}
