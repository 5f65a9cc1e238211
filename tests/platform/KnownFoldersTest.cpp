/*
 * Checks where per-user, Wine, temporary and program folders are found. The first tests steer the
 * lookups through environment variables set for one scope, and the Wine ones read a prefix built
 * by the fixture. The last two cover the running program's own folder and the rule that maps a
 * versioned program folder to the install folder above it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "WinePrefixFixture.h"
#include "platform/KnownFolders.h"
#include "support/ScopedEnv.h"

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(KnownFoldersTest, FollowTheEnvironmentAtEachCall) {
    TempDir tmp;
    // The home folder is never created: the paths are built from the variable alone, and
    // HasWinePrefix is false because no .wine folder is there.
    ScopedEnv home("HOME", tmp / "home");
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        // A relative path does not count as set, so the default below HOME applies.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv prefix("WINEPREFIX", std::nullopt);
        EXPECT_EQ(KnownFolders::DataHome(), tmp / "home/.local/share");
        EXPECT_EQ(KnownFolders::ConfigHome(), tmp / "home/.config");
        EXPECT_EQ(KnownFolders::WinePrefix(), tmp / "home/.wine");
        EXPECT_EQ(KnownFolders::StartMenuPrograms(), tmp / "home/.local/share/applications");
        EXPECT_FALSE(KnownFolders::HasWinePrefix());
    }
    // The slash at the end is taken off, so callers can append "/name" themselves.
    ScopedEnv data("XDG_DATA_HOME", tmp / "data/");
    EXPECT_EQ(KnownFolders::DataHome(), tmp / "data");
}

TEST(KnownFoldersTest, WineShellFoldersComeFromThePrefixRegistry) {
    TempDir tmp;
    WinePrefixFixture prefix(tmp);
    ScopedEnv env("WINEPREFIX", prefix.path);
    EXPECT_TRUE(KnownFolders::HasWinePrefix());
    std::string appData = KnownFolders::WineAppData();
    EXPECT_TRUE(appData.ends_with("/drive_c/users/me/AppData/Roaming")) << appData;
    EXPECT_EQ(KnownFolders::WineShellFolder(L"Desktop"), "") << "a folder on a drive the prefix lacks";
    EXPECT_EQ(KnownFolders::WineShellFolder(L"Fonts"), "");
}

TEST(KnownFoldersTest, PrivateTempFoldersAreNewAndOnlyTheUsers) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path());
    std::string a = KnownFolders::NewPrivateTempFolder();
    std::string b = KnownFolders::NewPrivateTempFolder();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // A match at position 0 means "starts with", and the added slash rules out a sibling whose
    // name merely begins the same way.
    EXPECT_EQ(a.rfind(tmp.path() + "/", 0), 0u) << a;
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder would fail the next check.
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(KnownFoldersTest, ProgramFolderIsTheRunningProgramsFolder) {
    std::string folder = KnownFolders::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // This needs the test program to be named test_platform. The slash at the end of the folder
    // lets the name be appended directly.
    EXPECT_EQ(::access((folder + "test_platform").c_str(), X_OK), 0) << folder;
}

TEST(KnownFoldersTest, ProgramInAnInstallsVersionFolderBelongsToTheFolderAbove) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "install/bin-20260101-1");
    std::filesystem::create_directories(tmp / "build/bin-debug");
    // The "bin" link beside a version folder marks an install; build has none. The second path
    // below names a version folder that is not on disk, with the " (deleted)" Linux adds to a
    // removed program's path, so the answer cannot depend on that folder existing.
    std::filesystem::create_symlink("bin-20260101-1", tmp / "install/bin");
    EXPECT_EQ(KnownFolders::ProgramFolderOf(tmp / "install/bin-20260101-1/queloraplay"), tmp / "install/");
    // Also once a newer version replaced it.
    EXPECT_EQ(KnownFolders::ProgramFolderOf(tmp / "install/bin-20250101-9/queloraplay (deleted)"), tmp / "install/");
    // A folder named so without the link is a folder like any.
    EXPECT_EQ(KnownFolders::ProgramFolderOf(tmp / "build/bin-debug/queloraplay"), tmp / "build/bin-debug/");
    // A program directly beside the link stays in its own folder and does not move up one.
    EXPECT_EQ(KnownFolders::ProgramFolderOf(tmp / "install/queloraplay"), tmp / "install/");
}
