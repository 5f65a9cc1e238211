/*
 * Turns a click into the close code that answers the sign-out question; clicks on other names
 * leave the dialog open.
 */
#include "ui/LogoutWnd.h"

CLogoutWnd::CLogoutWnd() : CDialogFrame(L"logout.xml", HitTest::ButtonOrOptionIsClient) { SetCanMinimize(true); }

CLogoutWnd::~CLogoutWnd() {
    RevokePosts();
    m_threads.TerminateAll();
}

void CLogoutWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"ok_logout") Close(1);
    else if (name == L"close_btn" || name == L"cancel_logout") Close(0);
}
