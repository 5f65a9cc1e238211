#pragma once
// What the tests of install/ share: a "config.ini" of the test program's own
// (g_Data computes its path once per process, so one data folder serves the
// whole program and each test starts from an empty file), a private log and
// registry, and the stand-in service.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "install/InstallRecords.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

namespace installtest {

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testsupport::TempDir dataHome;
        static testsupport::ScopedEnv env("XDG_DATA_HOME", dataHome.path());
        g_Data.GetConfigIniPath();
        // GLib keeps the first home and data folders it sees, and GIO finds
        // the Trash by them: those of the whole program, never a test's own
        // HOME that goes with the test.
        g_get_home_dir();
        g_get_user_data_dir();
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

// The tests that talk to the stand-in, signed in as user 20001.
class ServiceTest : public testsupport::StandinSuite<InstallTest> {
protected:
    static void SetUpTestSuite() {
        InstallTest::SetUpTestSuite();
        StandinSuite::SetUpTestSuite();
    }

    void SetUp() override {
        InstallTest::SetUp();
        standin().Reset();
        g_Data.SetToken(standin().CreateSession("20001"));
        g_Data.SetUserId("20001");
    }
    void TearDown() override {
        g_Data.SetToken("");
        g_Data.SetUserId("");
        InstallTest::TearDown();
    }
};

// A service test whose windows' queues run on a main context of the test's
// own. A subclass lets its windows go before this TearDown runs.
class QueueTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
    }
    void TearDown() override {
        Drain();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        ServiceTest::TearDown();
    }

    // Runs what waits in the queue.
    void Drain() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    // Runs the queue until pred holds (or fails the test after 30 s).
    void PumpUntil(const std::function<bool()>& pred) {
        gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (!pred()) {
            ASSERT_LT(g_get_monotonic_time(), end) << "waited in vain";
            Drain();
            g_usleep(2000);
        }
    }

    GMainContext* context = nullptr;
};

// The game of the one-click pack 101 as its download start records it: the
// executable exe and its AddOns folder addOns (both "" for none).
inline void RecordPackGame(const std::string& exe, const std::string& addOns) {
    install::WriteItemFolders(install::RecordKind::Plugin, L"101", platform::FromUtf8(addOns),
                              platform::FromUtf8(addOns));
    install::WritePluginExePath(L"101", L"1", platform::FromUtf8(exe));
}

} // namespace installtest
