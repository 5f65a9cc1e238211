#pragma once
// The main window under test: the real class with its message boxes and its
// login window answered by the test, in a private program folder, registry
// and log, talking to the stand-in service (under Xvfb).
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"
#include "ui/MainWnd.h"
#include "ui/UiTestSupport.h"

namespace mainwndtest {

class TestMainWnd : public CMainWnd {
public:
    struct Box {
        std::wstring title;
        std::wstring text;
        int type = 0;
        std::wstring ok;
        std::wstring cancel;
    };

    std::vector<Box> boxes;
    // What the boxes answer, in turn; 0 (closed) once they run out.
    std::deque<unsigned> answers;
    // Boxes and the login window run a modal loop: queued calls go on inside.
    int modalPumpMs = 30;
    int logins = 0;
    std::function<int()> login = [] { return 1; };
    // Wait windows opened over the home page's tiles.
    int tileWaits = 0;
    // The network's box as a box of the list, modal until the window closes
    // it or networkBoxMs have passed (as if its button was clicked then).
    bool networkBoxUp = false;
    int networkBoxMs = 0;

    using CMainWnd::OnNcHitTest;
    using CMainWnd::OnNcLButtonDblClk;
    using CMainWnd::OnSysCommand;

    std::vector<std::wstring> BoxTitles() const {
        std::vector<std::wstring> t;
        for (const Box& b : boxes) t.push_back(b.title);
        return t;
    }

protected:
    unsigned ShowBox(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
                     const std::wstring& cancelText) override {
        boxes.push_back({title, text, type, okText, cancelText});
        uitest::Pump(modalPumpMs);
        if (answers.empty()) return 0;
        unsigned a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowNetworkBox(const std::wstring& title, const std::wstring& text) override {
        boxes.push_back({title, text, 1, L"我知道了", L"取消"});
        networkBoxUp = true;
        uitest::PumpUntil([&] { return !networkBoxUp; }, networkBoxMs);
        networkBoxUp = false;
    }
    void CloseNetworkBox() override { networkBoxUp = false; }
    void RunTileWait() override {
        ++tileWaits;
        CMainWnd::RunTileWait();
    }
    int RunLoginWindow() override {
        ++logins;
        uitest::Pump(modalPumpMs);
        return login();
    }
};

class MainWndTest : public testsupport::StandinSuite<> {
protected:
    void SetUp() override {
        uitest::UseRealSkin();
        standin().Reset();
        configHome.emplace("XDG_CONFIG_HOME", tmp / "config");
        dataHome.emplace("XDG_DATA_HOME", tmp / "data");
        winePrefix.emplace("WINEPREFIX", tmp / "no-prefix");
        // No tray host: the icon's record is enough here (the tray has tests
        // of its own). Empty, not unset: unset, GLib would start a bus
        // through dbus-launch where that is installed.
        sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", "");
        runtimeDir.emplace("XDG_RUNTIME_DIR", std::nullopt);
        g_AppPath = platform::FromUtf8(tmp / "prog") + L"/";
        CreateDirectories(g_AppPath);
        g_Log.SetLogFile(platform::FromUtf8(tmp / "log.txt"), 1024);
        g_Data.SetUserId("0");
        g_Data.SetToken("");
        g_Data.SetChannel(L"0");
        uikit::ResetQuit();
        wnd = std::make_unique<TestMainWnd>();
    }

    void TearDown() override {
        EndWindow();
        for (uint32_t id : downloadIds) g_Data.UnregisterDownload(id);
    }

    // The window gone, its workers ended, and what it had queued run.
    void EndWindow() {
        wnd.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        uikit::ResetQuit();
    }

    static bool HasDisplay() { return uikit::HasDisplay(); }

    // The window made and shown: "windowinit" starts the start-up chain.
    void Open() {
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        wnd->MoveWindow(200, 100);
        wnd->ShowWindow(true);
    }
    // Until the chain has reached the login (or timed out).
    bool WaitForLogins(int n, int timeoutMs = 15000) {
        return uitest::PumpUntil([&] { return wnd->logins >= n; }, timeoutMs);
    }
    void WriteSetupIni(const std::string& text) { testsupport::WriteFile(tmp / "prog/setup.ini", text); }
    // A case of a table from the start: a new window in an empty program
    // folder (past the install report when reported), the service having
    // forgotten the last case.
    void StartAfresh(bool reported) {
        // The last window goes first, with its workers: a call the service
        // still held, once released, would otherwise post its answer to the
        // new window and move its chain on.
        EndWindow();
        standin().Reset();
        std::filesystem::remove_all(tmp / "prog");
        wnd = std::make_unique<TestMainWnd>();
        if (reported) WriteSetupIni("[install]\nreported=1\n");
    }
    std::string SetupIni() const { return testsupport::ReadFile(tmp / "prog/setup.ini"); }

    // A signed-in session of the stand-in, stored as the login workers store it.
    void SignIn() {
        std::string token = standin().CreateSession("20001", [] {
            Json::Value info;
            info["mobile"] = "13800000000";
            info["username"] = "13800000000";
            return info;
        }());
        g_Data.SetUserId("20001");
        g_Data.SetToken(token);
        SetRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "token", 1, token);
        SetRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "token2", 1, "20001");
        SetRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "username", 1, "13800000000");
    }
    static std::optional<std::wstring> RegValue(const wchar_t* name) {
        std::wstring value;
        if (!GetRegValueW(RegRoot::CurrentUser, L"Software\\quelorahub", name, 1, value)) return std::nullopt;
        return value;
    }

    // A transfer as the download workers register it.
    std::atomic<bool>* RegisterDownload(uint32_t id) {
        auto& flag = flags.emplace_back(std::make_unique<std::atomic<bool>>(true));
        g_Data.RegisterDownload(id, flag.get());
        downloadIds.push_back(id);
        return flag.get();
    }

    static std::string Header(const Json::Value& request, const std::string& name) {
        for (const auto& h : request["headers"])
            if (h[0].asString() == name) return h[1].asString();
        return {};
    }

    testsupport::TempDir tmp;
    std::optional<testsupport::ScopedEnv> configHome, dataHome, winePrefix, sessionBus, runtimeDir;
    std::unique_ptr<TestMainWnd> wnd;
    std::vector<std::unique_ptr<std::atomic<bool>>> flags;
    std::vector<uint32_t> downloadIds;
};

// The window shown in a real window (skipped without a display), past the
// install report, signed in through the chain.
class ShownMainWndTest : public MainWndTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        WriteSetupIni("[install]\nreported=1\n");
    }
    void OpenSignedIn() {
        Open();
        ASSERT_TRUE(WaitForLogins(1));
        wnd->m_pm.UpdateLayout();
    }
    CControlUI* Find(const wchar_t* name) { return wnd->m_pm.FindControl(name); }
};

} // namespace mainwndtest
