/*
 * Checks the translation between Windows and Linux paths in both directions against a Wine prefix
 * built on disk for each test. The fixture adds a mixed-case program folder and a d: link to the
 * drives the prefix comes with, and the tests compare whole path strings. An empty result means
 * that no drive covers the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "WinePrefixFixture.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Gives "" for a path that doesn't exist, so the target must be made before the call.
std::string Real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
}

class WinePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(prefix.path + "/drive_c/Program Files/Nexon/launcher.exe", "MZ");
        WriteFile(tmp / "games/readme.txt", "");
        prefix.Link(tmp / "games", "d:");
        driveC = Real(prefix.path + "/drive_c");
    }
    TempDir tmp;
    // Must stay below tmp: members are built in order, and the prefix is made inside that folder.
    WinePrefixFixture prefix{tmp};
    std::string driveC;
};

} // namespace

// Letter case follows the disk only as far as entries exist: after "missing", NEXON stays as
// typed.
TEST_F(WinePathsTest, WindowsToLinux) {
    WinePaths paths(prefix.path);
    struct Case {
        std::wstring windows;
        std::string linux;
    } cases[] = {
        {L"C:\\Games\\x", driveC + "/Games/x"},
        {L"c:/Games//x\\", driveC + "/Games/x"},
        {L"C:\\", driveC},
        {L"C:", driveC},
        // Letter case as on the disk, as Windows would find it.
        {L"C:\\program files\\NEXON\\Launcher.EXE", driveC + "/Program Files/Nexon/launcher.exe"},
        {L"C:\\program files\\missing\\NEXON", driveC + "/Program Files/missing/NEXON"},
        // ".." stops at the drive's root.
        {L"C:\\..\\..\\windows\\.\\win.ini", driveC + "/windows/win.ini"},
        {L"Z:\\etc\\hosts", "/etc/hosts"},
        {L"D:\\readme.txt", Real(tmp / "games") + "/readme.txt"},
        {L"Q:\\x", ""},
        {L"Games\\x", ""},
        {L"\\\\server\\share\\x", ""},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.ToLinux(c.windows), c.linux) << ToUtf8(c.windows);
}

TEST_F(WinePathsTest, LinuxToWindows) {
    WinePaths paths(prefix.path);
    EXPECT_EQ(paths.ToWindows(prefix.path + "/drive_c/Games/new game/x.exe"), L"C:\\Games\\new game\\x.exe");
    // z: covers this folder as well, yet the drive whose root lies deepest wins.
    EXPECT_EQ(paths.ToWindows(prefix.path + "/drive_c"), L"C:\\");
    EXPECT_EQ(paths.ToWindows(tmp / "games/readme.txt"), L"D:\\readme.txt");
    EXPECT_EQ(paths.ToWindows("/etc/hosts"), L"Z:\\etc\\hosts");
    EXPECT_EQ(paths.ToWindows("relative/x"), L"");

    ::unlink((prefix.path + "/dosdevices/z:").c_str());
    // The same object must notice the removed link, so drives can't be remembered from the earlier
    // calls.
    EXPECT_EQ(paths.ToWindows("/etc/hosts"), L"");
}

TEST_F(WinePathsTest, NoPrefixMapsNothing) {
    WinePaths none(tmp / "missing");
    EXPECT_EQ(none.ToLinux(L"C:\\x"), "");
    EXPECT_EQ(none.ToWindows("/etc"), L"");
    EXPECT_EQ(WinePaths("").ToLinux(L"C:\\x"), "");
}
