// The dialogs the main window runs for the account: the login window, the
// sign-out confirmation and the set-password window.
#include "ui/LoginWnd.h"
#include "ui/LogoutWnd.h"
#include "ui/MainWnd.h"
#include "ui/SetPsdWnd.h"

void CMainWnd::ShowLogin() {
    m_loginOpen = true;
    CLoginWnd login;
    login.Create(this, L"Quelora", kDialogStyle);
    // Hidden: a saved login that still works signs in without being seen.
    int code = login.ShowModal(false);
    m_loginOpen = false;
    if (code != 1) {
        Quit();
        return;
    }
    if (CControlUI* button = m_pm.FindControl(L"login_btn")) button->SetVisible(false);
    for (const wchar_t* name : {L"user_btn", L"expand_user_btn"})
        if (CControlUI* button = m_pm.FindControl(name)) button->SetVisible(true);
}

void CMainWnd::OpenLogout() {
    CLogoutWnd confirm;
    confirm.Create(this, L"Quelora", kDialogStyle);
    if (confirm.ShowModal() == 1) Logout();
}

void CMainWnd::OpenSetPassword() {
    CSetPsdWnd dialog;
    dialog.Create(this, L"Quelora", kDialogStyle);
    dialog.ShowModal();
}
