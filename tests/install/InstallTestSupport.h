#pragma once
// What the tests of install/ share: a "config.ini" of the test program's own
// (g_Data computes its path once per process, so one data folder serves the
// whole program and each test starts from an empty file), a private log and
// registry, and the stand-in service.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/TempDir.h"

namespace installtest {

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testsupport::TempDir dataHome;
        static testsupport::ScopedEnv env("XDG_DATA_HOME", dataHome.path());
        g_Data.GetConfigIniPath();
    }

    void SetUp() override {
        std::remove(platform::FileName(g_Data.GetConfigIniPath()).c_str());
        configHome.emplace("XDG_CONFIG_HOME", tmp / "config");
        winePrefix.emplace("WINEPREFIX", tmp / "no-prefix");
        g_Log.SetLogFile(platform::FromUtf8(tmp / "log.txt"), 1024);
    }
    void TearDown() override { g_Log.SetLogFile(L"", 1024); }

    static std::wstring Ini(const std::wstring& section, const std::wstring& key) {
        return platform::IniFile(platform::FileName(g_Data.GetConfigIniPath())).GetString(section, key);
    }

    testsupport::TempDir tmp;
    std::optional<testsupport::ScopedEnv> configHome;
    std::optional<testsupport::ScopedEnv> winePrefix;
};

} // namespace installtest
