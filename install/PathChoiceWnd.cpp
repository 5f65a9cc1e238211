#include "install/PathChoiceWnd.h"

#include "core/Globals.h"
#include "install/WinePrefixes.h"
#include "uikit/Control.h"

CPathChoiceWnd::CPathChoiceWnd(std::wstring layout) : CDialogFrame(std::move(layout), HitTest::ButtonOrOptionIsClient) {
    SetDefaultButton(L"ok_btn");
}

void CPathChoiceWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") Close(0);
    else if (name == L"go_help_btn") OpenHelp();
}

void CPathChoiceWnd::InitWindow() {
    CDialogFrame::InitWindow();
    // The player may have made a prefix since: its choosers offer it.
    install::RefreshWinePrefixesInBackground();
    CControlUI* help = m_pm.FindControl(L"go_help_btn");
    if (!help) return;
    if (!helpTitle.empty()) {
        help->SetText(helpTitle);
        help->SetToolTip(helpTitle);
    }
    if (!helpUrl.empty()) help->SetUserData(helpUrl);
}

void CPathChoiceWnd::OpenHelp() {
    CControlUI* help = m_pm.FindControl(L"go_help_btn");
    std::wstring url = help ? help->GetUserData() : std::wstring();
    if (url.empty()) url = g_Data.GetServiceUrl();
    if (!url.empty()) g_Data.OpenUrlWithToken(url);
}

void CPathChoiceWnd::ShowPath(const wchar_t* edit, const std::wstring& path) {
    if (CControlUI* c = m_pm.FindControl(edit)) {
        c->SetText(path);
        c->SetToolTip(path);
    }
}
