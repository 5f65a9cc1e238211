// Folder and disk helpers on real folders: empty and only-one-file tests, free
// space, drives, the add-on folder of a game executable (letter case on disk,
// "Interface" as a path part), walks and deletes that never follow a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <glib.h>

#include "install/FolderHelpers.h"
#include "platform/Drives.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using namespace install;
using testsupport::WriteFile;
namespace fs = std::filesystem;

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

class FolderHelpersTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    std::string Dir(const std::string& name) {
        fs::create_directories(tmp / name);
        return tmp / name;
    }
};

TEST_F(FolderHelpersTest, Empty) {
    Dir("empty");
    Dir("sub/inner");
    Dir("link");
    ASSERT_EQ(::symlink("/nowhere", (tmp / "link/dangling").c_str()), 0);

    EXPECT_TRUE(IsFolderEmpty(L""));
    EXPECT_TRUE(IsFolderEmpty(W(tmp / "missing")));
    EXPECT_TRUE(IsFolderEmpty(W(tmp / "empty")));
    EXPECT_TRUE(IsFolderEmpty(W(tmp / "empty/")));
    EXPECT_FALSE(IsFolderEmpty(W(tmp / "sub")));  // holds only an empty folder
    EXPECT_FALSE(IsFolderEmpty(W(tmp / "link")));  // a dangling link is an entry too
}

TEST_F(FolderHelpersTest, FreeSpaceMustExceedTheNeed) {
    const std::string folder = Dir("space");
    uint64_t free = platform::Drives::FreeBytes(folder).value();
    // Free space moves while other programs write, so compare around it.
    EXPECT_TRUE(HasFreeSpace(W(folder), 0));
    EXPECT_TRUE(HasFreeSpace(W(folder + "/not/yet/made"), free / 2));
    EXPECT_FALSE(HasFreeSpace(W(folder), free * 2 + (1ull << 30)));
    EXPECT_FALSE(HasFreeSpace(W(folder), UINT64_MAX));
    // A file system without one free byte takes not even an empty package.
    ASSERT_EQ(platform::Drives::FreeBytes("/proc").value_or(1), 0u);
    EXPECT_FALSE(HasFreeSpace(L"/proc", 0));
}

// Run by the test below in a small file system of its own, whose free space
// nothing else changes. Skipped when this program runs as the test suite.
TEST(FreeSpaceChild, ExactlyTheFreeSpaceIsRefusedOneByteLessTaken) {
    const char* folder = std::getenv("QUELORA_FREE_SPACE_DIR");
    if (!folder) GTEST_SKIP() << "run by FolderHelpersTest in a file system of its own";
    const uint64_t free = platform::Drives::FreeBytes(folder).value();
    ASSERT_GT(free, 0u);
    EXPECT_FALSE(HasFreeSpace(W(folder), free));
    EXPECT_TRUE(HasFreeSpace(W(folder), free - 1));
    EXPECT_TRUE(HasFreeSpace(W(std::string(folder) + "/not/yet/made"), free - 1));
}

TEST_F(FolderHelpersTest, APackageExactlyAsLargeAsTheFreeSpaceIsRefused) {
    // This program again, in a mount namespace of its own over a 64 KB tmpfs.
    const std::string folder = Dir("small");
    const std::string script = "mount -t tmpfs -o size=64k quelora-test '" + folder +
                               "' || exit 77; exec \"$0\" --gtest_filter=FreeSpaceChild.*";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    gchar* argv[] = {const_cast<gchar*>("unshare"), const_cast<gchar*>("-m"),  const_cast<gchar*>("sh"),
                     const_cast<gchar*>("-c"),      const_cast<gchar*>(script.c_str()), self, nullptr};
    // A chroot, for one, cannot have a mount namespace of its own.
    if (testsupport::Run("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
    testsupport::ScopedEnv dir("QUELORA_FREE_SPACE_DIR", folder);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status, &error)) {
        std::string why = error ? error->message : "";
        g_clear_error(&error);
        GTEST_SKIP() << "unshare cannot run: " << why;
    }
    const std::string output = out ? out : "";
    g_free(out);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs may be mounted here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST_F(FolderHelpersTest, FixedDrivesStartWithThePrefixDrive) {
    WriteFile(tmp / "prefix/drive_c/windows/win.ini", "");
    WriteFile(tmp / "prefix/system.reg", "WINE REGISTRY Version 2\n");
    testsupport::ScopedEnv prefix("WINEPREFIX", tmp / "prefix");
    std::vector<std::string> roots{"kept"};
    ASSERT_TRUE(ListDrivesOfType(roots, kDriveFixed));
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(roots[0], "kept");
    EXPECT_EQ(roots[1], tmp / "prefix/drive_c/");
    for (const std::string& r : roots) EXPECT_EQ(r.back(), r == "kept" ? 't' : '/');
    EXPECT_EQ(std::count(roots.begin(), roots.end(), roots[1]), 1);

    std::vector<std::string> none;
    EXPECT_FALSE(ListDrivesOfType(none, 2));
    EXPECT_TRUE(none.empty());

    // Only a drive's own root is one; a folder on it is none.
    EXPECT_EQ(QueryDriveType(tmp / "prefix/drive_c/"), kDriveFixed);
    EXPECT_EQ(QueryDriveType(tmp / "prefix/drive_c"), kDriveFixed);
    EXPECT_EQ(QueryDriveType(roots.back()), kDriveFixed);
    EXPECT_EQ(QueryDriveType(tmp / "prefix/drive_c/windows/"), kDriveNoRootDir);
    EXPECT_EQ(QueryDriveType(""), kDriveNoRootDir);
}

TEST_F(FolderHelpersTest, AddOnsFolderOfAGameExecutable) {
    // Known names are placed by the name alone; the disk's own spelling of
    // the folders wins where they exist.
    Dir("WoW/_retail_");
    Dir("lower/interface/addons");
    Dir("Tools");
    Dir("Other/Interface");
    Dir("Classic/game-client/_classic_era_/Interface");
    Dir("InterfaceMods/Game");
    WriteFile(tmp / "InterfaceMods/Interface.txt", "");  // a file named Interface... is not the folder
    struct Case {
        std::string exe;
        std::string expected;  // "" when no folder can be placed
    } cases[] = {
        {"WoW/_retail_/Wow.exe", "WoW/_retail_/Interface/AddOns"},
        {"WoW/_retail_/WOWCLASSIC.EXE", "WoW/_retail_/Interface/AddOns"},
        {"WS/WinterspringLauncher.exe", "WS/game-client/_classic_era_/Interface/AddOns"},
        {"lower/WoW.exe", "lower/interface/addons"},
        {"Other/Launcher.exe", "Other/Interface/AddOns"},
        {"Classic/Launcher.exe", "Classic/game-client/_classic_era_/Interface/AddOns"},
        {"Tools/Launcher.exe", ""},
        {"InterfaceMods/Game/Game.exe", ""},
        {"WoW/_retail_/wow", ""},       // no extension
        {"WoW/_retail_/.exe", ""},      // no file name
        {"WoW/_retail_/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(GetAddOnsFolder(W(tmp / c.exe)), c.expected.empty() ? L"" : W(tmp / c.expected));
    }
    EXPECT_EQ(GetAddOnsFolder(L"Wow.exe"), L"");  // no folder at all
}

TEST_F(FolderHelpersTest, WalkPassesLinksAsFilesAndStopsWhenAsked) {
    WriteFile(tmp / "walk/a.toc", "");
    WriteFile(tmp / "walk/Data/common.MPQ", "");
    WriteFile(tmp / "walk/Data/keep.txt", "");
    Dir("walk/Sub/Deeper");
    Dir("outside/inner");
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "walk/LinkToDir").c_str()), 0);

    std::vector<std::wstring> names;
    EXPECT_TRUE(WalkFolder(W(tmp / "walk"), CollectFolders, false, &names, L"*.*"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Data", L"Sub"}));

    std::vector<std::wstring> paths;
    EXPECT_TRUE(WalkFolder(W(tmp / "walk/"), CollectFolderPaths, true, &paths, L"*"));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::wstring>{W(tmp / "walk/Data"), W(tmp / "walk/Sub"),
                                                  W(tmp / "walk/Sub/Deeper")}));

    std::vector<std::wstring> tocs;
    auto collectAll = [](const std::wstring& p, bool, void* c) {
        static_cast<std::vector<std::wstring>*>(c)->push_back(p);
        return true;
    };
    EXPECT_TRUE(WalkFolder(W(tmp / "walk"), collectAll, false, &tocs, L"*.TOC"));
    EXPECT_EQ(tocs, (std::vector<std::wstring>{W(tmp / "walk/a.toc")}));

    bool found = false;
    WriteFile(tmp / "ws/WINTERSPRINGLAUNCHER.EXE", "");
    WriteFile(tmp / "ws/z.txt", "");
    EXPECT_FALSE(WalkFolder(W(tmp / "ws"), FindLauncherFile, false, &found, L"*.*"));  // stopped
    EXPECT_TRUE(found);
    found = false;
    EXPECT_TRUE(WalkFolder(W(tmp / "walk"), FindLauncherFile, false, &found, L"*.*"));
    EXPECT_FALSE(found);

    EXPECT_FALSE(WalkFolder(L"/", collectAll, false, &tocs, L"*"));
    EXPECT_FALSE(WalkFolder(W(tmp / "missing"), collectAll, false, &tocs, L"*"));
}

} // namespace
