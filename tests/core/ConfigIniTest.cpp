/*
 * Checks where the client keeps its ini file and that the plugin game paths written there read
 * back unchanged. A CData built for each test works below a temporary data folder. Paths go in
 * through SetLocalPluginGamePath and come back through the getter, or through a separate IniFile
 * on the same path.
 */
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
    // Must stay between tmp and data: members are built in declaration order, so the variable
    // already points into tmp when CData is built.
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", tmp / "data"};
    CData data;

    std::string IniPath() const { return tmp / "data/queloraplay/config.ini"; }
};

TEST_F(ConfigIniTest, MissingFileReadsEmptyAndTheFolderIsMade) {
    EXPECT_EQ(data.GetConfigIniPath(), platform::FromUtf8(IniPath()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "data/queloraplay"));
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    EXPECT_EQ(data.GetLocalPluginGamePath(L"7"), L"");

    // The path is kept: a later change of the environment does not move it.
    testsupport::ScopedEnv elsewhere("XDG_DATA_HOME", tmp / "other");
    EXPECT_EQ(data.GetConfigIniPath(), platform::FromUtf8(IniPath()));
}

TEST_F(ConfigIniTest, WritersAndLongValuesComeBackWhole) {
    const std::wstring longPath = L"/games/" + std::wstring(600, L'路');
    EXPECT_TRUE(data.SetLocalPluginGamePath(L"7", longPath));
    EXPECT_EQ(data.GetLocalPluginGamePath(L"7"), longPath);
    // A separate reader shows that the value reached the disk, and fixes its place: id 7 is
    // section localplugin_7, key gamepath.
    EXPECT_EQ(platform::IniFile(IniPath()).GetString(L"localplugin_7", L"gamepath"), longPath);
}

TEST_F(ConfigIniTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // No two threads share an id: thread 0 writes 0 to 9, thread 3 writes 300 to 309. Any
            // of the 40 entries missing afterwards was overwritten by another thread's save.
            for (int i = 0; i < 10; ++i)
                data.SetLocalPluginGamePath(std::to_wstring(t * 100 + i), L"/g/" + std::to_wstring(t * 100 + i));
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(data.GetLocalPluginGamePath(std::to_wstring(t * 100 + i)), L"/g/" + std::to_wstring(t * 100 + i));
}

} // namespace
