// Signing out: the service ended the session (a session code in an answer),
// or the user asked for it. Either way the transfers stop, the saved login is
// forgotten and the login window comes back; a new login reloads the home
// lists as at start.
#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "ui/MainWnd.h"

void CMainWnd::ShowAccountButtons(bool signedIn) {
    for (const wchar_t* name : {L"user_btn", L"expand_user_btn"})
        if (CControlUI* button = m_pm.FindControl(name)) button->SetVisible(signedIn);
    if (CControlUI* button = m_pm.FindControl(L"login_btn")) button->SetVisible(!signedIn);
    if (CControlUI* menu = m_pm.FindControl(L"user_menu"); menu && !signedIn) menu->SetVisible(false);
}

void CMainWnd::ClearSession() {
    // Nobody is signed in from here on: the account menu goes with the session.
    ShowAccountButtons(false);
    ++m_signOuts;
    g_Data.SetUserId("0");
    DeleteRegValueA(RegRoot::CurrentUser, kClientRegKey, "token2");
    g_Data.SetToken("");
    DeleteRegValueA(RegRoot::CurrentUser, kClientRegKey, "token");
    // The next user must not see this user's games, nor what this user
    // searched for, nor this user's lists asked again once the network is back.
    ClearOwnerGames();
    for (const wchar_t* name : {L"search_key", L"search_game_key", L"search_plugin_key", L"search_localplugin_key"})
        if (CControlUI* box = m_pm.FindControl(name)) box->SetText(L"");
    networkRetry.Clear();
    m_askedLists.clear();
}

void CMainWnd::OnServerError(intptr_t code, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    const unsigned signOutsBefore = m_signOuts;
    ShowBox(L"Quelora", message ? *message : std::wstring(), 1, L"我知道了", L"取消");
    if (!IsSessionExpiredCode(static_cast<int>(code))) return;
    // Several answers may carry the code (every running download asks for a
    // link); the user is signed out once, after the box is closed. The box
    // runs a modal loop, so the session may have ended while it was up.
    if (m_signOutQueued || m_signingOut || m_loginOpen || m_signOuts != signOutsBefore) return;
    m_signOutQueued = true;
    PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
}

void CMainWnd::OnSessionExpired(intptr_t, intptr_t) {
    m_signOutQueued = false;
    // Already signing out, or the login window is up: nothing to end.
    if (m_signingOut || m_loginOpen || m_quitting) return;
    m_signingOut = true;
    if (HasRunningTasks()) StopAllTasks();
    ClearSession();
    // The stopped tasks post nothing more: their rows would show them
    // running for good.
    ResetDownloadRows();
    ShowLogin();
    m_signingOut = false;
}

void CMainWnd::Logout() {
    if (HasRunningTasks()) {
        unsigned answer = ShowBox(L"还有任务正在进行", L"退出登录将停止全部任务，确定退出登录吗？", 2,
                                         L"确定", L"取消");
        if (answer != 1) return;
        StopAllTasks();
    }
    ClearSession();
    // The tasks stopped above post nothing more, as on a forced sign-out.
    ResetDownloadRows();
    ShowLogin();
}
