#pragma once
// What the uninstaller's tests share: a user of their own (HOME, XDG folders,
// runtime folder, no Wine prefix) under a fresh temporary folder, an install
// of the product in it as the installer leaves one (program folder,
// manifest, uninstall entry, client key, menu entries, desktop entry,
// config.ini), a second install beside it, and checks on what is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <glib.h>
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
        // The desktop folder is read once per process: each test names its own.
        WriteFile(tmp / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (tmp / "home/Desktop") + "\"\n");
        g_reload_user_special_dirs_cache();
        ASSERT_EQ(uninstaller::DesktopEntry(), Shortcut());
    }

    // The program folder, with a trailing "/".
    std::string Install() const { return tmp / "home/.local/lib/quelora/"; }
    // A second install of the product, elsewhere.
    std::string OtherInstall() const { return tmp / "opt/lib/quelora/"; }
    std::string Shortcut() const { return tmp / "home/Desktop/Quelora.desktop"; }
    std::string ConfigIni() const { return tmp / "data/queloraplay/config.ini"; }

    // A desktop entry as the installer writes it, starting program.
    static std::string EntryText(const std::string& program) {
        return "[Desktop Entry]\nType=Application\nName=Quelora\nExec=\"" + program + "\"\n";
    }

    // The uninstall entry as the installer writes it.
    void WriteEntry(const std::string& uninstallString, const std::string& shortcut) {
        platform::Registry registry = uninstaller::ProductRegistry();
        const auto root = platform::RegistryRoot::LocalMachine;
        ASSERT_TRUE(registry.SetValue(root, uninstaller::kUninstallKey, L"UninstallString",
                                      platform::RegistryValue::FromText(platform::FromUtf8(uninstallString))));
        ASSERT_TRUE(registry.SetValue(root, uninstaller::kUninstallKey, L"DisplayShortcut",
                                      platform::RegistryValue::FromText(platform::FromUtf8(shortcut))));
    }

    // Everything an install of folder leaves outside it, and the client's
    // data: the entry, the install's record, the client key, the menu
    // entries, the desktop entry and config.ini.
    void WriteProductEntries(const std::string& folder) {
        WriteEntry(folder + uninstaller::kUninstallProgram, Shortcut());
        ASSERT_TRUE(uninstaller::RecordInstall(folder));
        ASSERT_TRUE(uninstaller::ProductRegistry().SetValue(platform::RegistryRoot::CurrentUser,
                                                            uninstaller::kClientKey, L"user_phone",
                                                            platform::RegistryValue::FromText(L"13800000000")));
        WriteFile(uninstaller::StartMenuLaunchEntry(), EntryText(folder + uninstaller::kClientProgram));
        WriteFile(uninstaller::StartMenuUninstallEntry(), EntryText(folder + uninstaller::kUninstallProgram));
        WriteFile(Shortcut(), EntryText(folder + uninstaller::kClientProgram));
        WriteFile(ConfigIni(), "[plugin_1]\npath=/games\n");
    }
    void WriteProductEntries() { WriteProductEntries(Install()); }

    bool HasEntry() const {
        return uninstaller::ProductRegistry().KeyExists(platform::RegistryRoot::LocalMachine,
                                                        uninstaller::kUninstallKey, platform::RegistryView::Default);
    }
    bool HasClientKey() const {
        return uninstaller::ProductRegistry().KeyExists(platform::RegistryRoot::CurrentUser,
                                                        uninstaller::kClientKey, platform::RegistryView::Default);
    }

    // Every product entry is gone, with the hives they were in, and
    // config.ini is still there.
    void ExpectEntriesGone() {
        EXPECT_FALSE(HasEntry());
        EXPECT_FALSE(HasClientKey());
        EXPECT_FALSE(Exists(tmp / "config/quelorahub")) << "hives without keys go, with their lock files";
        EXPECT_FALSE(Exists(uninstaller::StartMenuFolder()));
        EXPECT_FALSE(Exists(Shortcut()));
        EXPECT_TRUE(Exists(tmp / "data/applications")) << "only the product's own menu folder goes";
        EXPECT_EQ(ReadFile(ConfigIni()), "[plugin_1]\npath=/games\n");
    }
    // Every entry is there and names the install of folder.
    void ExpectEntriesKept(const std::string& folder) {
        EXPECT_EQ(uninstaller::ReadUninstallValue(L"UninstallString"),
                  platform::FromUtf8(folder + uninstaller::kUninstallProgram));
        EXPECT_TRUE(HasClientKey());
        for (const std::string& entry : {uninstaller::StartMenuLaunchEntry(), Shortcut()})
            EXPECT_EQ(uninstaller::DesktopEntryProgram(entry), folder + uninstaller::kClientProgram) << entry;
        EXPECT_EQ(uninstaller::DesktopEntryProgram(uninstaller::StartMenuUninstallEntry()),
                  folder + uninstaller::kUninstallProgram);
        EXPECT_TRUE(Exists(ConfigIni()));
    }
    void ExpectEntriesKept() { ExpectEntriesKept(Install()); }
};

} // namespace uninstalltest
