#pragma once
// What the uninstaller's tests share: a user of their own (HOME, XDG folders,
// runtime folder, no Wine prefix) under a fresh temporary folder, an install
// of the product in it as the installer leaves one (program folder,
// manifest, uninstall entry, client key, menu entries, desktop entry,
// config.ini), and checks on what is left of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "uninstall/ProductEntries.h"

namespace uninstalltest {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class UninstallFixture : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home{"HOME", tmp / "home"};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", tmp / "config"};
    testsupport::ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", tmp / "cache"};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp / "run"};
    testsupport::ScopedEnv temp{"TMPDIR", tmp / "tmp"};
    testsupport::ScopedEnv prefix{"WINEPREFIX", tmp / "no-prefix"};

    void SetUp() override {
        for (const char* dir : {"home/Desktop", "config", "data", "cache", "run", "tmp"})
            fs::create_directories(tmp / dir);
        ::chmod((tmp / "run").c_str(), 0700);
    }

    // The program folder, with a trailing "/".
    std::string Install() const { return tmp / "home/.local/lib/quelora/"; }
    std::string Shortcut() const { return tmp / "home/Desktop/Quelora.desktop"; }
    std::string ConfigIni() const { return tmp / "data/queloraplay/config.ini"; }

    // The uninstall entry as the installer writes it.
    void WriteEntry(const std::string& uninstallString, const std::string& shortcut) {
        platform::Registry registry = uninstaller::ProductRegistry();
        const auto root = platform::RegistryRoot::LocalMachine;
        ASSERT_TRUE(registry.SetValue(root, uninstaller::kUninstallKey, L"UninstallString",
                                      platform::RegistryValue::FromText(platform::FromUtf8(uninstallString))));
        ASSERT_TRUE(registry.SetValue(root, uninstaller::kUninstallKey, L"DisplayShortcut",
                                      platform::RegistryValue::FromText(platform::FromUtf8(shortcut))));
    }

    // Everything an install leaves outside the program folder, and the
    // client's data: the entry, the client key, the menu entries, the
    // desktop entry and config.ini.
    void WriteProductEntries() {
        WriteEntry(Install() + uninstaller::kUninstallProgram, Shortcut());
        ASSERT_TRUE(uninstaller::ProductRegistry().SetValue(platform::RegistryRoot::CurrentUser,
                                                            uninstaller::kClientKey, L"user_phone",
                                                            platform::RegistryValue::FromText(L"13800000000")));
        WriteFile(uninstaller::StartMenuLaunchEntry(), "[Desktop Entry]\n");
        WriteFile(uninstaller::StartMenuUninstallEntry(), "[Desktop Entry]\n");
        WriteFile(Shortcut(), "[Desktop Entry]\n");
        WriteFile(ConfigIni(), "[plugin_1]\npath=/games\n");
    }

    bool HasEntry() const {
        return uninstaller::ProductRegistry().KeyExists(platform::RegistryRoot::LocalMachine,
                                                        uninstaller::kUninstallKey, platform::RegistryView::Default);
    }
    bool HasClientKey() const {
        return uninstaller::ProductRegistry().KeyExists(platform::RegistryRoot::CurrentUser,
                                                        uninstaller::kClientKey, platform::RegistryView::Default);
    }

    // Every product entry is gone and config.ini is still there.
    void ExpectEntriesGone() {
        EXPECT_FALSE(HasEntry());
        EXPECT_FALSE(HasClientKey());
        EXPECT_FALSE(Exists(uninstaller::StartMenuFolder()));
        EXPECT_FALSE(Exists(Shortcut()));
        EXPECT_TRUE(Exists(tmp / "data/applications")) << "only the product's own menu folder goes";
        EXPECT_EQ(ReadFile(ConfigIni()), "[plugin_1]\npath=/games\n");
    }
    void ExpectEntriesKept() {
        EXPECT_TRUE(HasEntry());
        EXPECT_TRUE(HasClientKey());
        EXPECT_TRUE(Exists(uninstaller::StartMenuLaunchEntry()));
        EXPECT_TRUE(Exists(uninstaller::StartMenuUninstallEntry()));
        EXPECT_TRUE(Exists(Shortcut()));
        EXPECT_TRUE(Exists(ConfigIni()));
    }
};

} // namespace uninstalltest
