#include "install/PathChoiceWnd.h"

#include "core/Globals.h"
#include "uikit/Control.h"
#include "uikit/DialogBuilder.h"

CPathChoiceWnd::CPathChoiceWnd(std::wstring layout) : layout(std::move(layout)) {}

bool CPathChoiceWnd::BuildLayout() {
    m_pm.Init(this);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(layout, L"", nullptr, &m_pm);
    if (root) m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    return root != nullptr;
}

void CPathChoiceWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        InitWindow();
    } else if (msg.sType == L"click" && msg.pSender) {
        const std::wstring& name = msg.pSender->GetName();
        if (name == L"close_btn") Close(0);
        else if (name == L"go_help_btn") OpenHelp();
        else OnClick(name);
    }
}

void CPathChoiceWnd::InitWindow() {
    CenterWindow();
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

std::wstring CPathChoiceWnd::TextOf(const wchar_t* name) {
    CControlUI* c = m_pm.FindControl(name);
    return c ? c->GetText() : std::wstring();
}
