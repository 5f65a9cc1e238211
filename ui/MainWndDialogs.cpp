// The dialogs the main window runs for the account: the login window, the
// sign-out confirmation and the set-password window.
#include "ui/LoginWnd.h"
#include "ui/LogoutWnd.h"
#include "ui/MainWnd.h"
#include "ui/SetPsdWnd.h"

int CMainWnd::RunLoginWindow() {
    CLoginWnd login;
    login.Create(this, L"Quelora", kDialogStyle);
    // Hidden: a saved login that still works signs in without being seen.
    return login.ShowModal(false);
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
