// The install records of "config.ini": the sections and keys the download
// starts and handlers write, and the installed test.
#include <gtest/gtest.h>

#include "InstallTestSupport.h"
#include "install/InstallRecords.h"
#include "platform/IniFile.h"

namespace installtest {
namespace {

using namespace install;

class InstallRecordsTest : public InstallTest {};

TEST_F(InstallRecordsTest, SectionsAndKeysAsTheReadersExpectThem) {
    ASSERT_TRUE(WriteItemFolders(RecordKind::Plugin, L"501", L"/dl/p", L"/wow/Interface/AddOns/"));
    ASSERT_TRUE(WritePluginExePath(L"501", L"0007", L"/wow/Wow.exe"));
    ASSERT_TRUE(WriteItemFolders(RecordKind::Game, L"12", L"/dl/g/", L""));
    ASSERT_TRUE(WriteItemFolders(RecordKind::Accelerator, L"3", L"/dl/a/", L"/acc"));
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"501", true));

    EXPECT_EQ(g_Data.GetPluginDownloadPath(501), L"/dl/p/");
    EXPECT_EQ(g_Data.GetPluginInstallPath(501), L"/wow/Interface/AddOns/");
    EXPECT_EQ(g_Data.GetPluginExePath(501), L"/wow/Wow.exe");
    EXPECT_EQ(g_Data.GetCategoryExePath(L"7"), L"/wow/Wow.exe");
    EXPECT_EQ(g_Data.GetGameInstallPath(12), L"/dl/g/");  // no install folder: the download folder
    EXPECT_EQ(g_Data.GetAcceleratorInstallPath(3), L"/acc/");
    EXPECT_EQ(Ini(L"plugin_501", L"installed"), L"1");
    EXPECT_EQ(Ini(L"jsq_other_app_3", L"path"), L"/dl/a/");
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"501", false));
    EXPECT_EQ(Ini(L"plugin_501", L"installed"), L"0");
    // The other keys stay for the next download start.
    EXPECT_EQ(g_Data.GetPluginExePath(501), L"/wow/Wow.exe");
}

TEST_F(InstallRecordsTest, InstalledNeedsTheFlagAndAFilledFolder) {
    const std::string folder = tmp / "game/Interface/AddOns";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteItemFolders(RecordKind::Plugin, L"9", platform::FromUtf8(folder), L""));
    EXPECT_FALSE(IsItemInstalled(RecordKind::Plugin, L"9"));  // no flag
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"9", true));
    EXPECT_FALSE(IsItemInstalled(RecordKind::Plugin, L"9"));  // empty folder
    testsupport::WriteFile(folder + "/Addon/Addon.toc", "");
    EXPECT_TRUE(IsItemInstalled(RecordKind::Plugin, L"9"));
    EXPECT_FALSE(IsItemInstalled(RecordKind::Game, L"9"));

    // An id that is not a plain number is written under one name and read
    // under another, so it never counts as installed.
    ASSERT_TRUE(WriteItemFolders(RecordKind::Game, L"012", platform::FromUtf8(folder), L""));
    ASSERT_TRUE(SetItemInstalled(RecordKind::Game, L"012", true));
    EXPECT_FALSE(IsItemInstalled(RecordKind::Game, L"012"));
}

} // namespace
} // namespace installtest
