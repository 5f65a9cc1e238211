/*
 * Checks how mount points, a default drive, free space and file system names are worked out from a
 * mount table, the environment and real folders. The mount table is handed in as text, so odd
 * entries can be tried without mounting anything, while the other checks ask the running system
 * about a temporary folder. Environment changes last only as long as their ScopedEnv object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <linux/magic.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "WinePrefixFixture.h"
#include "platform/Drives.h"
#include "support/ScopedEnv.h"

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(DrivesTest, RealWritableFileSystemsFromTheMountTable) {
    TempDir tmp;
    fs::create_directories(tmp / "disk");
    fs::create_directories(tmp / "my games");
    // The second disk's folder has a space, which a mount table writes as octal \040, and the
    // result must hold the real space. The repeated sda1 line must give one entry, and "unmounted"
    // is dropped because that folder is never created.
    std::string mounts = "proc /proc proc rw 0 0\n"
                         "tmpfs /run tmpfs rw 0 0\n"
                         "/dev/sda1 " + tmp / "disk" + " ext4 rw 0 0\n"
                         "/dev/sdb1 " + tmp / "my\\040games" + " vfat rw 0 0\n"
                         "/dev/sda1 " + tmp / "disk" + " ext4 rw 0 0\n"
                         "overlay " + tmp.path() + " overlay rw 0 0\n"
                         "/dev/sdc1 " + tmp / "unmounted" + " ext4 rw 0 0\n"
                         "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                         "garbage\n";
    EXPECT_EQ(Drives::WritableMountPoints(mounts),
              (std::vector<std::string>{tmp / "disk", tmp / "my games", tmp.path()}));
    // The machine's own table: a chroot may list no real file system at all
    // (its root is not a mount point in it), so only what is listed is checked.
    for (const std::string& point : Drives::List()) {
        EXPECT_TRUE(fs::is_directory(point)) << point;
        EXPECT_EQ(::access(point.c_str(), W_OK), 0) << point;
    }
}

TEST(DrivesTest, FirstFixedDriveIsThePrefixCDriveElseHome) {
    TempDir tmp;
    fs::create_directories(tmp / "home");
    ScopedEnv home("HOME", tmp / "home");
    {
        // This folder does not exist, so the answer falls back to HOME, with a slash at the end.
        ScopedEnv wine("WINEPREFIX", tmp / "no-prefix");
        EXPECT_EQ(Drives::FirstFixed(), tmp / "home/");
    }
    WinePrefixFixture prefix(tmp);
    ScopedEnv wine("WINEPREFIX", prefix.path);
    EXPECT_EQ(Drives::FirstFixed(), prefix.path + "/drive_c/");
}

TEST(DrivesTest, FreeSpaceOfAFolderNotMadeYet) {
    TempDir tmp;
    struct statvfs st {};
    ASSERT_EQ(::statvfs(tmp.path().c_str(), &st), 0);
    // None of the three levels exists, so the figure has to come from an existing folder above
    // them.
    auto free = Drives::FreeBytes(tmp / "not/made/yet");
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    // The bound is the total size, since free space can change between the two calls. f_blocks
    // counts units of f_frsize.
    EXPECT_LE(*free, static_cast<uint64_t>(st.f_blocks) * st.f_frsize);
}

TEST(DrivesTest, FatIsToldApart) {
    TempDir tmp;
    EXPECT_EQ(Drives::FileSystemNameForType(MSDOS_SUPER_MAGIC), "FAT32");
    EXPECT_EQ(Drives::FileSystemNameForType(0x2011BAB0), "exFAT");
    EXPECT_EQ(Drives::FileSystemNameForType(EXT4_SUPER_MAGIC), "ext4");
    EXPECT_FALSE(Drives::IsFat(tmp.path()));
    EXPECT_NE(Drives::FileSystemName(tmp.path()), "");
    // Unlike FreeBytes, a missing path is not answered from its parent.
    EXPECT_EQ(Drives::FileSystemName(tmp / "missing"), "");
}
