// The install records of "config.ini": the sections and keys the download
// starts and handlers write, their readers, and the installed test.
#include <gtest/gtest.h>

#include "InstallTestSupport.h"
#include "install/InstallRecords.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

namespace installtest {
namespace {

using namespace install;

std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

class InstallRecordsTest : public InstallTest {
protected:
    // Writes a key as an older client, or a user, may have left it.
    static void Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
        ASSERT_TRUE(platform::IniFile(platform::FileName(g_Data.GetConfigIniPath())).WriteString(section, key, value));
    }
};

TEST_F(InstallRecordsTest, MissingRecordsReadEmpty) {
    for (const std::wstring& value :
         {GetAcceleratorInstallPath(1), GetAcceleratorDownloadPath(1), GetCategoryExePath(L"7"), GetPluginExePath(5),
          GetPluginInstallPath(5), GetPluginDownloadPath(5), GetGameDownloadErrorUrl(L"12"), GetGameInstallPath(12),
          GetGameDownloadPath(12), ReadRecord(RecordKind::Game, L"12", RecordKey::Installed)})
        EXPECT_EQ(value, L"");
    EXPECT_FALSE(IsItemInstalled(RecordKind::Game, L"12"));
    EXPECT_TRUE(ReadInstalledMarks().SectionNames().empty());
}

TEST_F(InstallRecordsTest, InstallFolderFallsBackToTheDownloadFolder) {
    Write(L"game_12", L"path", L"/dl/game/");
    EXPECT_EQ(GetGameInstallPath(12), L"/dl/game/");
    EXPECT_EQ(GetGameDownloadPath(12), L"/dl/game/");
    Write(L"game_12", L"install_path", L"/games/g12/");
    EXPECT_EQ(GetGameInstallPath(12), L"/games/g12/");
    EXPECT_EQ(GetGameDownloadPath(12), L"/dl/game/");

    Write(L"plugin_5", L"path", L"/dl/p/");
    Write(L"plugin_5", L"exe_path", L"/wow/Wow.exe");
    EXPECT_EQ(GetPluginInstallPath(5), L"/dl/p/");
    EXPECT_EQ(GetPluginExePath(5), L"/wow/Wow.exe");
    Write(L"JSQ_OTHER_APP_3", L"install_path", L"/acc/");
    EXPECT_EQ(GetAcceleratorInstallPath(3), L"/acc/");
    EXPECT_EQ(GetAcceleratorDownloadPath(3), L"");
}

TEST_F(InstallRecordsTest, CategoryIdIsReadAsANumber) {
    Write(L"plugin_category_7", L"exe_path", L"/seven");
    Write(L"plugin_category_0", L"exe_path", L"/zero");
    EXPECT_EQ(GetCategoryExePath(L"0007"), L"/seven");
    EXPECT_EQ(GetCategoryExePath(L"7a"), L"/seven");
    EXPECT_EQ(GetCategoryExePath(L"abc"), L"/zero");
    EXPECT_EQ(GetCategoryExePath(L""), L"/zero");
}

TEST_F(InstallRecordsTest, LongValuesComeBackWhole) {
    const std::wstring longPath = L"/games/" + std::wstring(600, L'路');
    EXPECT_TRUE(SetGameDownloadErrorUrl(L"12", L"https://x/" + std::wstring(600, L'a')));
    EXPECT_EQ(GetGameDownloadErrorUrl(L"12"), L"https://x/" + std::wstring(600, L'a'));
    Write(L"game_12", L"path", longPath);
    EXPECT_EQ(GetGameInstallPath(12), longPath);

    // The text id and the number id name one section; other ids other sections.
    EXPECT_EQ(Ini(L"game_12", L"path"), longPath);
    EXPECT_EQ(GetGameDownloadErrorUrl(L"012"), L"");
}

TEST_F(InstallRecordsTest, SectionsAndKeysAsTheReadersExpectThem) {
    ASSERT_TRUE(WriteItemFolders(RecordKind::Plugin, L"501", L"/dl/p", L"/wow/Interface/AddOns/"));
    ASSERT_TRUE(WritePluginExePath(L"501", L"0007", L"/wow/Wow.exe"));
    ASSERT_TRUE(WriteItemFolders(RecordKind::Game, L"12", L"/dl/g/", L""));
    ASSERT_TRUE(WriteItemFolders(RecordKind::Accelerator, L"3", L"/dl/a/", L"/acc"));
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"501", true));

    EXPECT_EQ(GetPluginDownloadPath(501), L"/dl/p/");
    EXPECT_EQ(GetPluginInstallPath(501), L"/wow/Interface/AddOns/");
    EXPECT_EQ(GetPluginExePath(501), L"/wow/Wow.exe");
    EXPECT_EQ(GetCategoryExePath(L"7"), L"/wow/Wow.exe");
    EXPECT_EQ(GetGameInstallPath(12), L"/dl/g/");  // no install folder: the download folder
    EXPECT_EQ(GetAcceleratorInstallPath(3), L"/acc/");
    EXPECT_EQ(Ini(L"plugin_501", L"installed"), L"1");
    EXPECT_EQ(Ini(L"jsq_other_app_3", L"path"), L"/dl/a/");
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"501", false));
    EXPECT_EQ(Ini(L"plugin_501", L"installed"), L"0");
    // The other keys stay for the next download start.
    EXPECT_EQ(GetPluginExePath(501), L"/wow/Wow.exe");
}

TEST_F(InstallRecordsTest, WhatAnInstallBroughtAddsUpInItsFolder) {
    using install::RecordKind;
    const std::wstring addOns = W(tmp / "WoW/Interface/AddOns");
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::Plugin, L"7", addOns, {L"Foo", L"Foo_Config"}));
    // A later version into the same folder (any spelling of it) adds to it.
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::Plugin, L"7", addOns + L"/", {L"Foo", L"Foo_Locale"}));
    install::InstalledEntries got = install::ReadInstalledEntries(install::ReadInstalledMarks(), RecordKind::Plugin, L"7");
    EXPECT_EQ(got.folder, addOns + L"/");
    EXPECT_EQ(got.names, (std::vector<std::wstring>{L"Foo", L"Foo_Config", L"Foo_Locale"}));
    EXPECT_EQ(Ini(L"plugin_7", L"files"), L"Foo|Foo_Config|Foo_Locale");
    // Into another folder: a record of its own; pack parts and local add-ons
    // beside, in the same file.
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::Plugin, L"7", W(tmp / "Other"), {L"Bar"}));
    got = install::ReadInstalledEntries(install::ReadInstalledMarks(), RecordKind::Plugin, L"7");
    EXPECT_EQ(got.names, (std::vector<std::wstring>{L"Bar"}));
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::Plugin, L"7", W(tmp / "Data"), {L"a.mpq"}, L"_material"));
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::LocalAddOn, L"7", addOns, {L"Foo"}));
    EXPECT_EQ(Ini(L"plugin_7", L"files_material"), L"a.mpq");
    EXPECT_EQ(Ini(L"localaddon_7", L"files"), L"Foo");
}

TEST_F(InstallRecordsTest, AFolderIsAnItemsAloneOnlyWhenNothingElseIsInIt) {
    using install::RecordKind;
    const std::string game = tmp / "WoW";
    testsupport::WriteFile(game + "/Interface/AddOns/Foo/Foo.toc", "x");
    testsupport::WriteFile(tmp / "Tools/Own/tool.exe", "x");
    testsupport::WriteFile(tmp / "Tools/Shared/tool.exe", "x");
    ASSERT_TRUE(install::WriteItemFolders(RecordKind::Plugin, L"8", W(tmp / "Tools/Shared/sub"), W(tmp / "Tools/Shared/sub")));
    ASSERT_TRUE(install::WriteItemFolders(RecordKind::Game, L"3", W(game), W(game)));
    const install::InstalledMarks marks = install::ReadInstalledMarks();
    const auto alone = [&](RecordKind kind, const std::string& folder) {
        return install::FolderBelongsToItemAlone(marks, kind, L"7", W(folder));
    };
    EXPECT_TRUE(alone(RecordKind::Plugin, tmp / "Tools/Own"));
    EXPECT_FALSE(alone(RecordKind::Plugin, tmp / "Tools/Shared")) << "another plugin's folder is inside";
    EXPECT_FALSE(alone(RecordKind::Plugin, tmp / "Tools")) << "above other items' folders";
    EXPECT_FALSE(alone(RecordKind::Plugin, game)) << "a game's root";
    EXPECT_FALSE(alone(RecordKind::Plugin, game + "/Interface/AddOns"));
    EXPECT_FALSE(alone(RecordKind::Plugin, game + "/Interface"));
    EXPECT_FALSE(alone(RecordKind::Plugin, "/"));
    EXPECT_FALSE(alone(RecordKind::Plugin, std::getenv("HOME")));
    // Another item that names the folder only by what it brought there.
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::LocalAddOn, L"5", W(tmp / "Tools/Own"), {L"x"}));
    EXPECT_FALSE(install::FolderBelongsToItemAlone(install::ReadInstalledMarks(), RecordKind::Plugin, L"7",
                                                   W(tmp / "Tools/Own")));
    // A game's folder is the game's own only while everything in it came
    // with the game, as its record says: not before anything is recorded,
    // not once the player's files are in it too.
    const auto gameAlone = [&](const wchar_t* id) {
        return install::FolderBelongsToItemAlone(install::ReadInstalledMarks(), RecordKind::Game, id, W(game));
    };
    EXPECT_FALSE(gameAlone(L"3")) << "nothing recorded";
    ASSERT_TRUE(install::RecordInstalledEntries(RecordKind::Game, L"3", W(game), {L"Interface/AddOns/Foo"}));
    EXPECT_TRUE(gameAlone(L"3"));
    EXPECT_FALSE(gameAlone(L"4")) << "another game's";
    testsupport::WriteFile(game + "/Interface/AddOns/Mine/Mine.toc", "the player's");
    EXPECT_FALSE(gameAlone(L"3")) << "an add-on of the player's below";
    std::filesystem::remove_all(game + "/Interface/AddOns/Mine");
    testsupport::WriteFile(game + "/MySaves/slot1", "the player's");
    EXPECT_FALSE(gameAlone(L"3")) << "a folder of the player's beside";
}

TEST_F(InstallRecordsTest, InstalledNeedsTheFlagAndAFilledFolder) {
    // The test of one row and the test of a whole list agree.
    const auto installed = [](RecordKind kind, const wchar_t* id) {
        const bool one = IsItemInstalled(kind, id);
        EXPECT_EQ(IsItemInstalled(kind, id, ReadInstalledMarks()), one) << platform::ToUtf8(id);
        return one;
    };
    const std::string folder = tmp / "game/Interface/AddOns";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteItemFolders(RecordKind::Plugin, L"9", platform::FromUtf8(folder), L""));
    EXPECT_FALSE(installed(RecordKind::Plugin, L"9"));  // no flag
    ASSERT_TRUE(SetItemInstalled(RecordKind::Plugin, L"9", true));
    EXPECT_FALSE(installed(RecordKind::Plugin, L"9"));  // empty folder
    testsupport::WriteFile(folder + "/Addon/Addon.toc", "");
    EXPECT_TRUE(installed(RecordKind::Plugin, L"9"));
    EXPECT_FALSE(installed(RecordKind::Game, L"9"));

    // Section names match without regard to case, as everywhere in the file.
    Write(L"GAME_31", L"path", platform::FromUtf8(folder));
    Write(L"Game_31", L"installed", L"1");
    EXPECT_TRUE(installed(RecordKind::Game, L"31"));

    // An id that is not a plain number is written under one name and read
    // under another, so it never counts as installed.
    ASSERT_TRUE(WriteItemFolders(RecordKind::Game, L"012", platform::FromUtf8(folder), L""));
    ASSERT_TRUE(SetItemInstalled(RecordKind::Game, L"012", true));
    EXPECT_FALSE(installed(RecordKind::Game, L"012"));
}

} // namespace
} // namespace installtest
