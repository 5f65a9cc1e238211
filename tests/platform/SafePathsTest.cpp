/*
 * Pins down how names and folders from outside are kept from reaching or deleting anything beyond
 * their place. The first tests are tables of made-up paths for the functions that judge text
 * alone: joining a name to a folder, and asking whether one path lies below another. The later
 * ones build real folders, links and a Wine prefix in a temporary folder, then check which folders
 * count as protected and what the two removing functions leave behind. For the removals, files in
 * a folder called "outside" act as witnesses: links lead to them, and they must still read "keep"
 * afterwards.
 */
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

// Backslashes separate parts just as slashes do, and empty or "." parts vanish. Two dots matter
// only as a whole part, so "a..b" and "..c" are ordinary names. A name that comes down to the
// folder itself, such as "./" or "a/..", is refused like one that climbs out of it.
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
        // The folder is given with a trailing slash here, so the expected paths also prove that no
        // double slash appears at the joint.
        EXPECT_EQ(JoinInside("/games/wow/", c.name), c.joined) << c.name;
        // One table serves both functions: a name is safe exactly when joining it gives a
        // non-empty path.
        EXPECT_EQ(IsSafeRelativeName(c.name), *c.joined != '\0') << c.name;
    }
    EXPECT_EQ(JoinInside("", "a"), "") << "an unknown folder takes nothing";

    // A control character anywhere refuses the name: a zero byte would end it
    // early where the system reads it ("a\0" names the folder itself).
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a zero: as a plain C string "a\0" would arrive as "a", a
    // safe name. The U+0085 literal is split because b is a hex digit and would otherwise be read
    // as part of the \x85 escape.
    for (const std::string& name : {"\0"s, "a\0"s, "Interface/\0/x"s, "a\tb"s, "a\nb"s, "\x1f"s, "a\x7f"s,
                                    "a\xc2\x85" "b"s /* U+0085 */})
        EXPECT_FALSE(IsSafeRelativeName(name)) << testing::PrintToString(name);
    // U+00A0 starts with the same byte, C2, as the refused U+0085, so the second byte has to
    // decide.
    EXPECT_TRUE(IsSafeRelativeName("插件/\xc2\xa0" "x"));  // U+00A0 is no control character
}

// Whole parts are compared, not characters, so wow2 is not inside wow. A ".." on either side gives
// false even where resolving it would land inside, and both paths must be absolute.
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
    // The d: drive leads out of the prefix, so elsewhere/d is protected only through this link.
    prefix.Link(tmp / "elsewhere/d", "d:");
    fs::create_directories(tmp / "home/me");
    fs::create_directories(tmp / "home/me/Games/wow");
    ScopedEnv home("HOME", tmp / "home/me");
    ScopedEnv wine("WINEPREFIX", prefix.path);

    // Parents of a protected folder count too, since removing tmp/home would take home/me with it.
    for (std::string protectedFolder : {std::string("/"), tmp / "home/me", tmp / "home/me/", tmp / "home",
                                        tmp.path(), prefix.path, prefix.path + "/drive_c", prefix.path + "/drive_c/",
                                        prefix.path + "/dosdevices/c:", tmp / "elsewhere/d", tmp / "elsewhere",
                                        std::string("relative"), tmp / "home/me/Games/.."})
        EXPECT_TRUE(IsProtectedFolder(protectedFolder)) << protectedFolder;
    // Folders below the home or a drive are fine, and so is home/other, which was never created.
    for (std::string installFolder : {tmp / "home/me/Games/wow", prefix.path + "/drive_c/Games", tmp / "home/other"})
        EXPECT_FALSE(IsProtectedFolder(installFolder)) << installFolder;
}

TEST(SafePathsTest, RemoveBelowFollowsNoLinkOnTheWay) {
    TempDir tmp;
    const std::string wow = tmp / "wow";
    WriteFile(tmp / "outside/victim.txt", "keep");
    WriteFile(tmp / "outside/sub/deep.txt", "keep");
    WriteFile(wow + "/Interface/AddOns/Foo/Foo.toc", "x");
    WriteFile(wow + "/Interface/AddOns/Foo/addon.zip", "package");
    WriteFile(wow + "/Interface/AddOns/Bar.txt", "x");
    fs::create_symlink(tmp / "outside", wow + "/Linked");
    fs::create_symlink(tmp / "outside", wow + "/Interface/Deep");
    fs::create_symlink(tmp / "outside/victim.txt", wow + "/FileLink");

    // A link in the middle of the name: the name names nothing below wow.
    for (const char* name : {"Linked/victim.txt", "Linked\\sub", "Interface/Deep/sub/deep.txt", "./Linked/sub/"}) {
        // Both flags stay false: a name that leads through a link counts as absent, not as a
        // failed removal.
        RemoveBelowResult r = RemoveBelow(wow, name);
        EXPECT_FALSE(r.found) << name;
        EXPECT_FALSE(r.failed) << name;
    }
    EXPECT_EQ(testsupport::ReadFile(tmp / "outside/victim.txt"), "keep");
    EXPECT_EQ(testsupport::ReadFile(tmp / "outside/sub/deep.txt"), "keep");

    // A link as the last part goes itself; what it points at stays.
    EXPECT_TRUE(RemoveBelow(wow, "Linked").found);
    EXPECT_TRUE(RemoveBelow(wow, "FileLink").found);
    // symlink_status looks at the link itself; a plain exists would follow it and judge the target
    // instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(wow + "/Linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(wow + "/FileLink")));
    EXPECT_EQ(testsupport::ReadFile(tmp / "outside/victim.txt"), "keep");

    // A spared file stays with the folders that hold it; that is no failure.
    const std::string package = wow + "/Interface/AddOns/Foo/addon.zip";
    // The callback compares full paths, so sparing works only if the trailing slash on the folder
    // does not show up doubled in the path it receives.
    RemoveBelowResult r = RemoveBelow(wow + "/", "Interface\\AddOns", [&](const std::string& path) {
        return path == package;
    });
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(testsupport::ReadFile(package), "package");
    EXPECT_FALSE(fs::exists(wow + "/Interface/AddOns/Foo/Foo.toc"));
    EXPECT_FALSE(fs::exists(wow + "/Interface/AddOns/Bar.txt"));

    // Missing parts and names that are not safe name nothing.
    EXPECT_FALSE(RemoveBelow(wow, "Interface/Missing/x").found);
    // Length 10 takes in the zero byte after the nine letters. Cut off at that byte, the name
    // would be the existing Interface folder.
    EXPECT_FALSE(RemoveBelow(wow, std::string("Interface\0", 10)).found);
    EXPECT_FALSE(RemoveBelow(wow, "..").found);
    EXPECT_FALSE(RemoveBelow(tmp / "missing", "x").found);
    EXPECT_TRUE(fs::exists(wow + "/Interface/Deep"));
}

TEST(SafePathsTest, RemoveTreeNeverFollowsLinks) {
    TempDir tmp;
    WriteFile(tmp / "outside/keep.txt", "keep");
    WriteFile(tmp / "tree/a/b/file.txt", "x");
    WriteFile(tmp / "tree/top.txt", "x");
    fs::create_symlink(tmp / "outside", tmp / "tree/a/link-to-folder");
    fs::create_symlink(tmp / "outside/keep.txt", tmp / "tree/link-to-file");
    fs::create_symlink(tmp / "outside", tmp / "link-to-outside");

    // With a trailing slash the system would normally resolve the link to its folder; here the
    // link itself must go and its target stay.
    EXPECT_TRUE(RemoveTree(tmp / "link-to-outside/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link-to-outside")));
    EXPECT_TRUE(RemoveTree(tmp / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
    EXPECT_EQ(testsupport::ReadFile(tmp / "outside/keep.txt"), "keep");

    EXPECT_TRUE(RemoveTree(tmp / "missing")) << "nothing left is success";
    // Unlike a missing path, the root and an empty path are refused, which reports false.
    EXPECT_FALSE(RemoveTree("/"));
    EXPECT_FALSE(RemoveTree(""));
}
