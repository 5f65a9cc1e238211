#pragma once
// Lets the signed-in user set or change the account password: two password
// fields, a submit button and a message line. Close codes: 1 once the
// password was set, 0 by the close button or the window manager's close.
// Enter in a password field submits nothing; only "ok_btn" does.
//
// The set-password worker (api/ThreadFunc.h) posts its result to the one live
// window of this class; the handlers run on the UI thread and own the heap
// text they are given.
#include <cstdint>
#include <string>

#include "core/MsgDispatch.h"
#include "core/WindowMultiThreadManager.h"
#include "uikit/DialogFrame.h"

class CSetPsdWnd : public CDialogFrame, public IDialogBuilderCallback, public CMsgDispatch<CSetPsdWnd> {
public:
    CSetPsdWnd();
    ~CSetPsdWnd() override;

    std::wstring GetWindowClassName() const override { return L"CSetPsdWnd"; }
    CControlUI* CreateControl(const std::wstring&) override { return nullptr; }

    // The click on "ok_btn".
    void SubmitPassword();

    void OnPasswordSet(intptr_t, intptr_t);
    void OnSetPasswordFailed(intptr_t, std::unique_ptr<std::wstring> text);

protected:
    IDialogBuilderCallback* BuilderCallback() override { return this; }
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    void SetOkButton(const wchar_t* text, bool enabled);

    CWindowMultiThreadManager m_threads;
};
