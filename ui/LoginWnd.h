#pragma once
// The login window: signing in with a mobile number by password (page 0), by
// a code sent by text message (page 1), or silently with the login saved by
// the last run; an account that signs in for the first time by code may set
// a password on page 2. The main window runs it modally and hidden; it shows
// itself only when the user is needed. Close codes: 1 signed in, 0 the user
// gave up (the close button or the window manager's close).
//
// The login workers (api/ThreadFunc.h) post their results to the one live
// login window; each handler below runs on the UI thread and owns the heap
// text it is given.
#include <cstdint>
#include <string>

#include "core/MsgDispatch.h"
#include "core/WindowMultiThreadManager.h"
#include "uikit/DialogFrame.h"

class CLoginWnd : public CDialogFrame, public IDialogBuilderCallback, public CMsgDispatch<CLoginWnd> {
public:
    // Timer of the send-code button's countdown, one tick a second (the
    // button is enabled again 60 ticks after the click).
    static constexpr unsigned kCountdownTimerId = 4197;
    static constexpr unsigned kCountdownMs = 993;
    static constexpr int kCountdownTicks = 60;
    // Codes the client asks for on one local day.
    static constexpr int kSmsCodesPerDay = 5;

    CLoginWnd();
    ~CLoginWnd() override;

    std::wstring GetWindowClassName() const override { return L"CLoginWnd"; }
    // The layout uses only the kit's own controls.
    CControlUI* CreateControl(const std::wstring&) override { return nullptr; }

    // The actions of "login_btn" on each page and of "send_verify_btn".
    void LoginByPassword();
    void LoginByCode();
    void SetPassword();
    void SendCode();

    // Results of the workers: (first-login flag, 0) on success, (0, heap
    // std::wstring or 0) on failure.
    void OnPasswordLoginDone(intptr_t first, intptr_t);
    void OnPasswordLoginFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnCodeLoginDone(intptr_t first, intptr_t);
    void OnCodeLoginFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnTokenLoginDone(intptr_t first, intptr_t);
    void OnTokenLoginFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnCodeSent(intptr_t, intptr_t);
    void OnSendCodeFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnPasswordSet(intptr_t, intptr_t);
    void OnSetPasswordFailed(intptr_t, std::unique_ptr<std::wstring> text);

protected:
    IDialogBuilderCallback* BuilderCallback() override { return this; }
    // The saved login: tried at once, without showing the window; without
    // one the window shows itself.
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    void OnNotify(TNotifyUI& msg) override;
    // Enter in one of the fields does what "login_btn" does on that page.
    bool OnKeyDown(int key, unsigned keyState) override;

private:
    void SetLoginButton(const wchar_t* text, bool enabled);
    void ShowPage(int page, const wchar_t* copyFrom, const wchar_t* copyTo);
    void SubmitPage();
    void CountdownStep();
    // The main window loads its home lists: a user is signed in.
    void SignedIn(intptr_t value);

    CWindowMultiThreadManager m_threads;
};

// The day's text-message codes, counted in the client's registry key
// ("send_date": the local date as yyyymmdd, "send_count": codes counted that
// day). The limit holds while the stored date is today or later, so turning
// the clock forward and back again gains nothing.
bool IsSmsCodeLimitReached();
// Counts one code the service accepted.
void CountSmsCodeSent();
