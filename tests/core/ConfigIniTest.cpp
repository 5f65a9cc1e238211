#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "core/Data.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

class ConfigIniTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tmp / "data"};
    CData data;

    std::string IniPath() const { return tmp / "data/queloraplay/config.ini"; }
    // Writes a key the way the install code does.
    void Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
        ASSERT_TRUE(platform::IniFile(platform::FileName(data.GetConfigIniPath())).WriteString(section, key, value));
    }
};

TEST_F(ConfigIniTest, MissingFileReadsEmptyAndTheFolderIsMade) {
    EXPECT_EQ(data.GetConfigIniPath(), platform::FromUtf8(IniPath()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "data/queloraplay"));
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    for (const std::wstring& value :
         {data.GetLocalPluginGamePath(L"7"), data.GetAcceleratorInstallPath(1), data.GetAcceleratorDownloadPath(1),
          data.GetCategoryExePath(L"7"), data.GetPluginExePath(5), data.GetPluginInstallPath(5),
          data.GetPluginDownloadPath(5), data.GetGameDownloadErrorUrl(L"12"), data.GetGameInstallPath(12),
          data.GetGameDownloadPath(12)})
        EXPECT_EQ(value, L"");

    // The path is kept: a later change of the environment does not move it.
    testsupport::ScopedEnv elsewhere("XDG_DATA_HOME", tmp / "other");
    EXPECT_EQ(data.GetConfigIniPath(), platform::FromUtf8(IniPath()));
}

TEST_F(ConfigIniTest, InstallFolderFallsBackToTheDownloadFolder) {
    Write(L"game_12", L"path", L"/dl/game/");
    EXPECT_EQ(data.GetGameInstallPath(12), L"/dl/game/");
    EXPECT_EQ(data.GetGameDownloadPath(12), L"/dl/game/");
    Write(L"game_12", L"install_path", L"/games/g12/");
    EXPECT_EQ(data.GetGameInstallPath(12), L"/games/g12/");
    EXPECT_EQ(data.GetGameDownloadPath(12), L"/dl/game/");

    Write(L"plugin_5", L"path", L"/dl/p/");
    Write(L"plugin_5", L"exe_path", L"/wow/Wow.exe");
    EXPECT_EQ(data.GetPluginInstallPath(5), L"/dl/p/");
    EXPECT_EQ(data.GetPluginExePath(5), L"/wow/Wow.exe");
    Write(L"JSQ_OTHER_APP_3", L"install_path", L"/acc/");
    EXPECT_EQ(data.GetAcceleratorInstallPath(3), L"/acc/");
    EXPECT_EQ(data.GetAcceleratorDownloadPath(3), L"");
}

TEST_F(ConfigIniTest, CategoryIdIsReadAsANumber) {
    Write(L"plugin_category_7", L"exe_path", L"/seven");
    Write(L"plugin_category_0", L"exe_path", L"/zero");
    EXPECT_EQ(data.GetCategoryExePath(L"0007"), L"/seven");
    EXPECT_EQ(data.GetCategoryExePath(L"7a"), L"/seven");
    EXPECT_EQ(data.GetCategoryExePath(L"abc"), L"/zero");
    EXPECT_EQ(data.GetCategoryExePath(L""), L"/zero");
}

TEST_F(ConfigIniTest, WritersAndLongValuesComeBackWhole) {
    const std::wstring longPath = L"/games/" + std::wstring(600, L'路');
    EXPECT_TRUE(data.SetLocalPluginGamePath(L"7", longPath));
    EXPECT_EQ(data.GetLocalPluginGamePath(L"7"), longPath);
    EXPECT_TRUE(data.SetGameDownloadErrorUrl(L"12", L"https://x/" + std::wstring(600, L'a')));
    EXPECT_EQ(data.GetGameDownloadErrorUrl(L"12"), L"https://x/" + std::wstring(600, L'a'));
    Write(L"game_12", L"path", longPath);
    EXPECT_EQ(data.GetGameInstallPath(12), longPath);

    // The text id and the number id name one section; other ids other sections.
    EXPECT_EQ(platform::IniFile(IniPath()).GetString(L"game_12", L"path"), longPath);
    EXPECT_EQ(data.GetGameDownloadErrorUrl(L"012"), L"");
}

TEST_F(ConfigIniTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                data.SetLocalPluginGamePath(std::to_wstring(t * 100 + i), L"/g/" + std::to_wstring(t * 100 + i));
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(data.GetLocalPluginGamePath(std::to_wstring(t * 100 + i)), L"/g/" + std::to_wstring(t * 100 + i));
}

} // namespace
