#pragma once
// What the tests of the account dialogs share: the real skin, a private
// registry hive and log, the stand-in service for the workers, a dialog
// opened without a native window (its layout built, "windowinit" sent and
// laid out as the first paint does), and clicks, typing and kit timers sent
// through its paint manager.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <glib.h>

#include "api/ThreadFunc.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "uikit/Edit.h"

namespace uitest {

// A dialog class with its protected handlers reachable and small helpers.
template <class Wnd>
class Opened : public Wnd {
public:
    using Wnd::Wnd;
    using Wnd::OnKeyDown;
    using Wnd::OnNcHitTest;
    using Wnd::OnSysCommand;

    void Open() {
        ASSERT_TRUE(this->BuildLayout());
        this->PaintManager().SendWindowInit();
        this->PaintManager().UpdateLayout();
    }
    CControlUI* Find(const wchar_t* name) { return this->PaintManager().FindControl(name); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText(); }
    bool Enabled(const wchar_t* name) { return Find(name)->IsEnabled(); }
    void ClickOn(const wchar_t* name) {
        this->PaintManager().UpdateLayout();
        this->PaintManager().Click(Center(Find(name)));
    }
    // Text typed by the user.
    void Type(const wchar_t* name, const std::wstring& text) {
        static_cast<CEditUI*>(Find(name)->GetInterface(L"Edit"))->OnUserTextChanged(text);
    }
    void Focus(const wchar_t* name) { Find(name)->SetFocus(); }
    // One tick of a kit timer, as the kit delivers it.
    void Tick(const wchar_t* name, unsigned id) { this->PaintManager().SendNotify(Find(name), L"timer", id, 0); }
    bool HasTimer(const wchar_t* name, unsigned id) { return this->PaintManager().HasTimer(Find(name), id); }
    // The message line: its text while it is shown, "" when hidden.
    std::wstring Message() {
        CControlUI* label = Find(L"msg_lab");
        return label->IsVisible() ? label->GetText() : std::wstring();
    }
    void Shot(const std::string& name) { EXPECT_TRUE(this->PaintManager().SaveToPng(ScreenshotPath(name))); }
};

class AccountDialogTest : public testsupport::StandinSuite<> {
protected:
    void SetUp() override {
        UseRealSkin();
        standin().Reset();
        configHome.emplace("XDG_CONFIG_HOME", tmp / "config");
        winePrefix.emplace("WINEPREFIX", tmp / "no-prefix");
        g_Log.SetLogFile(platform::FromUtf8(tmp / "log.txt"), 1024);
        ClearSession();
    }
    void TearDown() override {
        // Whatever a window posted last runs (or is dropped) before the next test.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!appPath.empty()) g_AppPath = appPath;
        g_Log.SetLogFile(L"", 1024);
        ClearSession();
    }

    static void ClearSession() {
        g_Data.SetUserId("");
        g_Data.SetToken("");
        g_Data.SetBbsToken("");
        g_Data.SetUserName("");
        g_Data.SetIsOverseas("");
        g_Data.SetFirstLogin(false);
    }

    // A signed-in session, and a program folder of the test's own for the
    // pictures of the payment window (which orders as it opens).
    void SignInForPayment() {
        appPath = g_AppPath;
        g_AppPath = platform::FromUtf8(tmp / "app/");
        g_Data.SetUserId("20001");
        g_Data.SetToken(standin().CreateSession("20001"));
    }

    static std::optional<std::wstring> RegValue(const std::wstring& name) {
        std::wstring value;
        if (!GetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, value)) return std::nullopt;
        return value;
    }
    static void SetReg(const std::wstring& name, const std::wstring& value) {
        ASSERT_TRUE(SetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, value));
    }
    static size_t Calls(const std::string& path) { return standin().RequestsTo(path).size(); }

    // Runs the main loop (where worker results arrive) until done.
    static void WaitFor(const std::function<bool()>& done) { ASSERT_TRUE(PumpUntil(done, 60000)); }

    testsupport::TempDir tmp;
    std::optional<testsupport::ScopedEnv> configHome;
    std::optional<testsupport::ScopedEnv> winePrefix;
    std::wstring appPath;  // g_AppPath before SignInForPayment
};

} // namespace uitest
