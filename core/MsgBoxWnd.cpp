#include "core/MsgBoxWnd.h"

#include "uikit/Control.h"
#include "uikit/DialogBuilder.h"

CMsgBoxWnd::CMsgBoxWnd(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
                       const std::wstring& cancelText)
    : titleText(title), bodyText(text), buttonType(type), okText(okText), cancelText(cancelText) {}

bool CMsgBoxWnd::BuildLayout() {
    m_pm.Init(this);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"msgbox.xml", L"", nullptr, &m_pm);
    if (root) m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    return root != nullptr;
}

void CMsgBoxWnd::OnCreate() { BuildLayout(); }

void CMsgBoxWnd::InitWindow() {
    if (!m_pm.GetRoot()) {
        // Nothing to show and no button to end it with: the box ends at once.
        Close(0);
        return;
    }
    CenterWindow();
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

void CMsgBoxWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        InitWindow();
    } else if (msg.sType == L"click" && msg.pSender) {
        const std::wstring& name = msg.pSender->GetName();
        if (name == L"close_btn") Close(0);
        else if (name == L"msgbox_ok") Close(1);
        else if (name == L"msgbox_cancel") Close(2);
    }
}

int CMsgBoxWnd::OnNcHitTest(UiPoint pt) { return CaptionHitTest(pt, CaptionRule::ButtonIsClient); }

bool CMsgBoxWnd::OnKeyDown(int key, unsigned) {
    // Enter and Space press no button: only Escape ends the box from the keyboard.
    if (key == VK_ESCAPE) Close(0);
    return true;
}

bool CMsgBoxWnd::OnSysCommand(unsigned command) {
    switch (command) {
    case SC_CLOSE: Close(0); return true;
    case SC_KEYMENU: return true;
    default: return false;
    }
}
