/*
 * Runs one password change through a worker thread. A press of the submit button checks the two
 * fields, locks the button and starts the worker with a copy of the password. The result comes
 * back as a message to one of two handlers, which unlock the button and show the outcome; success
 * also closes the window with 1.
 */
#include "ui/SetPsdWnd.h"

#include <memory>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/SystemHelpers.h"

CSetPsdWnd::CSetPsdWnd() : CDialogFrame(L"setpsd.xml", HitTest::ButtonOrOptionIsClient) {
    SetCanMinimize(true);
    SetEnterRule(true);
    SetDefaultButton(L"ok_btn");
    WorkerTarget<CSetPsdWnd>::Set(this);
}

CSetPsdWnd::~CSetPsdWnd() {
    // No result may reach the window once it starts going away.
    RevokePosts();
    m_threads.TerminateAll();
    WorkerTarget<CSetPsdWnd>::Clear(this);
}

void CSetPsdWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") Close(0);
    else if (name == L"ok_btn") SubmitPassword();
}

void CSetPsdWnd::SetOkButton(const wchar_t* text, bool enabled) {
    if (CControlUI* button = m_pm.FindControl(L"ok_btn")) {
        button->SetText(text);
        button->SetEnabled(enabled);
    }
}

void CSetPsdWnd::SubmitPassword() {
    if (!CheckPasswordPair()) return;
    // Locked before the worker starts, so a second press cannot start another; both result
    // handlers unlock it.
    SetOkButton(L"正在提交...", false);
    m_threads.StartThread(&ThreadSetPassword<CSetPsdWnd>, std::make_unique<std::wstring>(TextOf(L"pwd1_code")));
}

void CSetPsdWnd::OnSetPasswordFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    SetOkButton(L"提交", true);
    // A null text shows an empty message.
    ShowMsg(message ? *message : std::wstring());
}

void CSetPsdWnd::OnPasswordSet(intptr_t, intptr_t) {
    SetOkButton(L"提交", true);
    ShowMsg(L"新密码设置成功！");
    // The mark that this user has a password.
    SetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, Utf8ToWide(g_Data.GetUserId()), kRegSz, L"1");
    Close(1);
}
