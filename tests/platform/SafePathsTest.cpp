#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "WinePrefixFixture.h"
#include "platform/SafePaths.h"
#include "support/ScopedEnv.h"

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(SafePathsTest, NamesFromElsewhereStayBelowTheirFolder) {
    struct Case {
        const char* name;
        const char* joined;  // JoinInside("/games/wow", name); "" when refused
    } cases[] = {
        {"Interface/AddOns/x.lua", "/games/wow/Interface/AddOns/x.lua"},
        {"Interface\\AddOns\\x.lua", "/games/wow/Interface/AddOns/x.lua"},
        {"./a//b/", "/games/wow/a/b"},
        {"a..b/..c", "/games/wow/a..b/..c"},
        {"", ""},
        {".", ""},
        {"./", ""},
        {"a/..", ""},
        {"..", ""},
        {"../wow2/x", ""},
        {"a\\..\\..\\x", ""},
        {"/etc/passwd", ""},
        {"\\etc", ""},
        {"C:\\Windows", ""},
        {"c:x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinInside("/games/wow/", c.name), c.joined) << c.name;
        EXPECT_EQ(IsSafeRelativeName(c.name), *c.joined != '\0') << c.name;
    }
    EXPECT_EQ(JoinInside("", "a"), "") << "an unknown folder takes nothing";
}

TEST(SafePathsTest, StrictlyInsideIsLexical) {
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    } cases[] = {
        {"/games/wow", "/games/wow/Interface", true},
        {"/games/wow/", "/games//wow/./Interface/", true},
        {"/games\\wow", "\\games\\wow\\a", true},
        {"/games/wow", "/games/wow", false},
        {"/games/wow", "/games/wow/", false},
        {"/games/wow", "/games/wow/.", false},
        {"/games/wow", "/games/wow2/a", false},
        {"/games/wow", "/games/wow/../wow/a", false},
        {"/games/wow/..", "/games/x", false},
        {"/games/wow", "games/wow/a", false},
        {"games/wow", "games/wow/a", false},
        {"", "/a", false},
        {"/", "/a", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsStrictlyInside(c.folder, c.path), c.inside) << c.folder << " : " << c.path;
}

TEST(SafePathsTest, HomeRootAndPrefixDrivesAreNeverInstallFolders) {
    TempDir tmp;
    WinePrefixFixture prefix(tmp);
    fs::create_directories(tmp / "elsewhere/d");
    prefix.Link(tmp / "elsewhere/d", "d:");
    fs::create_directories(tmp / "home/me");
    fs::create_directories(tmp / "home/me/Games/wow");
    ScopedEnv home("HOME", tmp / "home/me");
    ScopedEnv wine("WINEPREFIX", prefix.path);

    for (std::string protectedFolder : {std::string("/"), tmp / "home/me", tmp / "home/me/", tmp / "home",
                                        tmp.path(), prefix.path, prefix.path + "/drive_c", prefix.path + "/drive_c/",
                                        prefix.path + "/dosdevices/c:", tmp / "elsewhere/d", tmp / "elsewhere",
                                        std::string("relative"), tmp / "home/me/Games/.."})
        EXPECT_TRUE(IsProtectedFolder(protectedFolder)) << protectedFolder;
    for (std::string installFolder : {tmp / "home/me/Games/wow", prefix.path + "/drive_c/Games", tmp / "home/other"})
        EXPECT_FALSE(IsProtectedFolder(installFolder)) << installFolder;
}

TEST(SafePathsTest, RemoveTreeNeverFollowsLinks) {
    TempDir tmp;
    WriteFile(tmp / "outside/keep.txt", "keep");
    WriteFile(tmp / "tree/a/b/file.txt", "x");
    WriteFile(tmp / "tree/top.txt", "x");
    fs::create_symlink(tmp / "outside", tmp / "tree/a/link-to-folder");
    fs::create_symlink(tmp / "outside/keep.txt", tmp / "tree/link-to-file");
    fs::create_symlink(tmp / "outside", tmp / "link-to-outside");

    EXPECT_TRUE(RemoveTree(tmp / "link-to-outside/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link-to-outside")));
    EXPECT_TRUE(RemoveTree(tmp / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
    EXPECT_EQ(testsupport::ReadFile(tmp / "outside/keep.txt"), "keep");

    EXPECT_TRUE(RemoveTree(tmp / "missing")) << "nothing left is success";
    EXPECT_FALSE(RemoveTree("/"));
    EXPECT_FALSE(RemoveTree(""));
}
