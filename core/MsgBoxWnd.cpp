#include "core/MsgBoxWnd.h"

#include "core/Stdafx.h"
#include "uikit/Control.h"

CMsgBoxWnd::CMsgBoxWnd(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
                       const std::wstring& cancelText)
    : CDialogFrame(L"msgbox.xml", HitTest::ButtonIsClient),
      titleText(title),
      bodyText(text),
      buttonType(type),
      okText(okText),
      cancelText(cancelText) {
    SetDefaultButton(L"msgbox_ok");
}

void CMsgBoxWnd::InitWindow() {
    if (!m_pm.GetRoot()) {
        // Nothing to show and no button to end it with: the box ends at once.
        Close(0);
        return;
    }
    CDialogFrame::InitWindow();
    if (CControlUI* title = m_pm.FindControl(L"msgbox_title")) title->SetText(titleText);
    if (CControlUI* text = m_pm.FindControl(L"msgbox_text")) text->SetText(bodyText);
    if (CControlUI* ok = m_pm.FindControl(L"msgbox_ok")) {
        bool shown = buttonType == 1 || buttonType == 2;
        ok->SetVisible(shown);
        if (shown) ok->SetText(okText);
    }
    if (CControlUI* cancel = m_pm.FindControl(L"msgbox_cancel")) {
        bool shown = buttonType == 2;
        cancel->SetVisible(shown);
        if (shown) cancel->SetText(cancelText);
    }
}

void CMsgBoxWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") Close(0);
    else if (name == L"msgbox_ok") Close(1);
    else if (name == L"msgbox_cancel") Close(2);
}

unsigned ShowMessageBox(CWindowWnd* parent, const std::wstring& title, const std::wstring& text, int type,
                        const std::wstring& okText, const std::wstring& cancelText) {
    CMsgBoxWnd box(title, text, type, okText, cancelText);
    // Visible, framed by the layout only; the layout sets the real size.
    box.Create(parent, L"Quelora", 0x16C00000, 0, 0, 0, 1200, 800);
    return static_cast<unsigned>(box.ShowModal(true, false));
}
