#include "core/MsgBoxWnd.h"

#include "core/Stdafx.h"
#include "uikit/Control.h"
#include "uikit/Label.h"

namespace {
// Room the grown panel leaves above and below it in the box's window.
constexpr int kPanelMargin = 20;
} // namespace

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
    if (CControlUI* text = m_pm.FindControl(L"msgbox_text")) {
        text->SetText(bodyText);
        if (auto* label = static_cast<CLabelUI*>(text->GetInterface(L"Label"))) FitText(label);
    }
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

void CMsgBoxWnd::FitText(CLabelUI* text) {
    CControlUI* panel = text->GetParent();
    CControlUI* ok = m_pm.FindControl(L"msgbox_ok");
    CControlUI* row = ok ? ok->GetParent() : nullptr;
    if (!panel || !row || !text->IsFloat() || !panel->IsFloat() || !row->IsFloat()) return;
    const int need = text->CalcTextSize(text->GetFixedWidth()).cy;
    const int room = m_pm.GetInitSize().cy - 2 * kPanelMargin - panel->GetFixedHeight();
    const int grow = std::min(need - text->GetFixedHeight(), room);
    if (grow <= 0) return;
    if (grow < need - text->GetFixedHeight()) {
        // Taller than the window: the text reads from its first line, and
        // the label's tooltip holds the whole of it.
        text->SetTextStyle(text->GetTextStyle() & ~(UITEXT_VCENTER | UITEXT_BOTTOM));
    }
    // The panel grows upwards first, so that its buttons stay where they
    // always are; only a text taller than that moves them down.
    const int up = std::min(grow, panel->GetFixedXY().cy - kPanelMargin);
    auto move = [](CControlUI* c, int top, int height) {
        const UiSize xy = c->GetFixedXY();
        c->SetFloatPos(UiRect{xy.cx, xy.cy + top, xy.cx + c->GetFixedWidth(), xy.cy + top + c->GetFixedHeight() + height});
    };
    move(panel, -up, grow);
    move(text, 0, grow);
    move(row, grow, 0);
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
