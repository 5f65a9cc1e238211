#pragma once
// Asks the user to confirm signing out. It changes nothing itself: the close
// code is the answer, 1 for "ok_logout" and 0 for "cancel_logout", the close
// button or the window manager's close. The Return key confirms nothing.
#include <string>

#include "core/MsgDispatch.h"
#include "core/WindowMultiThreadManager.h"
#include "uikit/DialogFrame.h"

class CLogoutWnd : public CDialogFrame, public IDialogBuilderCallback, public CMsgDispatch<CLogoutWnd> {
public:
    CLogoutWnd();
    ~CLogoutWnd() override;

    std::wstring GetWindowClassName() const override { return L"CLogoutWnd"; }
    CControlUI* CreateControl(const std::wstring&) override { return nullptr; }

protected:
    IDialogBuilderCallback* BuilderCallback() override { return this; }
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    // The dialog pattern's worker manager; this window starts no worker.
    CWindowMultiThreadManager m_threads;
};
