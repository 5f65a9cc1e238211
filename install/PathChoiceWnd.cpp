#include "install/PathChoiceWnd.h"

#include <algorithm>

#include "core/Globals.h"
#include "install/WinePrefixes.h"
#include "uikit/Label.h"

namespace {

// The help link as wide as its words at the right of the layout's place
// (which leaves room for a long title): its click and its focus ring go
// around the words, not the empty place beside them.
void FitToText(CControlUI* link) {
    auto* label = static_cast<CLabelUI*>(link->GetInterface(L"Label"));
    if (!label || !link->IsFloat()) return;
    const UiSize at = link->GetFixedXY();
    const int right = at.cx + link->GetFixedWidth();
    const int width = std::min(link->GetFixedWidth(), label->CalcTextSize(0).cx);
    link->SetFloatPos(UiRect{right - width, at.cy, right, at.cy + link->GetFixedHeight()});
}

} // namespace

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
    if (CControlUI* path = m_pm.FindControl(L"download_path_edit")) m_pm.SetFocus(path);
    CControlUI* help = m_pm.FindControl(L"go_help_btn");
    if (!help) return;
    if (!helpTitle.empty()) {
        help->SetText(helpTitle);
        help->SetToolTip(helpTitle);
    }
    if (!helpUrl.empty()) help->SetUserData(helpUrl);
    FitToText(help);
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
