/*
 * Runs a dialog window from a layout: OnCreate builds the tree, and Notify then routes the paint
 * manager's events to InitWindow, OnClick or OnNotify. Keys and system commands come in by
 * separate methods, which press the named default or cancel button or close the window. The
 * password and message helpers find their controls by fixed names, so a layout has to use those
 * names for them to work.
 */
#include "uikit/DialogFrame.h"

#include "uikit/Control.h"
#include "uikit/DialogBuilder.h"

CDialogFrame::CDialogFrame(std::wstring layout, HitTest hitTest) : m_layout(std::move(layout)), m_hitTest(hitTest) {}

bool CDialogFrame::BuildLayout() {
    // Init comes before the build because the builder writes window settings into m_pm. The
    // notifier is added even when the layout fails and the answer is false.
    m_pm.Init(this);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(m_layout, L"", BuilderCallback(), &m_pm);
    if (root) m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    return root != nullptr;
}

void CDialogFrame::OnCreate() { BuildLayout(); }

void CDialogFrame::InitWindow() { CenterWindow(); }

void CDialogFrame::OnClick(const std::wstring&, TNotifyUI&) {}

void CDialogFrame::OnNotify(TNotifyUI&) {}

void CDialogFrame::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        InitWindow();
        // InitWindow has already run, so a focus it set is kept.
        if (CControlUI* button = PressableButton(m_defaultButton); button && !m_pm.GetFocus()) m_pm.SetFocus(button);
    } else if (msg.sType == L"timer" && msg.pSender && msg.pSender->GetName() == L"msg_lab") {
        ShowMsg(L"");
    } else if (msg.sType == L"click" && msg.pSender) {
        OnClick(msg.pSender->GetName(), msg);
    } else {
        OnNotify(msg);
    }
}

std::wstring CDialogFrame::TextOf(const wchar_t* name) const {
    CControlUI* c = m_pm.FindControl(name);
    return c ? c->GetText() : std::wstring();
}

// TextOf gives an empty text for a missing box, so that fails like an empty one. Emptiness is
// tested before equality because two empty boxes would otherwise match.
bool CDialogFrame::CheckPasswordPair() {
    const std::wstring first = TextOf(L"pwd1_code");
    const std::wstring second = TextOf(L"pwd2_code");
    if (first.empty() || second.empty()) {
        ShowMsg(L"密码不能为空");
        return false;
    }
    if (first != second) {
        ShowMsg(L"两次输入的密码不一致");
        return false;
    }
    return true;
}

void CDialogFrame::ShowMsg(const std::wstring& text) {
    CControlUI* label = m_pm.FindControl(L"msg_lab");
    if (!label) return;
    // Stopped before either branch, so a new message gets its full kMsgShowMs instead of the rest
    // of an earlier one, and a hidden label keeps no timer.
    m_pm.KillTimer(label);
    if (text.empty()) {
        label->SetText(L"");
        label->SetVisible(false);
        return;
    }
    m_pm.SetTimer(label, kMsgTimerId, kMsgShowMs);
    label->SetText(text);
    label->SetVisible(true);
}

int CDialogFrame::OnNcHitTest(UiPoint pt) {
    switch (m_hitTest) {
    case HitTest::ButtonIsClient: return CaptionHitTest(pt, CaptionRule::ButtonIsClient);
    case HitTest::ButtonOrOptionIsClient: return CaptionHitTest(pt, CaptionRule::ButtonOrOptionIsClient);
    case HitTest::InputFlagsAreClient: return CaptionHitTest(pt, CaptionRule::InputFlagsAreClient);
    case HitTest::SizeBoxThenInputFlags: {
        // Resize edges win over the caption rule; HTNOWHERE means the point is on no edge.
        int edge = SizeBoxHitTest(pt);
        return edge != HTNOWHERE ? edge : CaptionHitTest(pt, CaptionRule::InputFlagsAreClient);
    }
    }
    return HTCLIENT;
}

// Answers true for Enter in either password box but presses nothing itself.
bool CDialogFrame::OnKeyDown(int key, unsigned) {
    if (!m_enterRule || key != VK_RETURN) return false;
    CControlUI* focus = m_pm.GetFocus();
    return focus && (focus->GetName() == L"pwd1_code" || focus->GetName() == L"pwd2_code");
}

// A button that is hidden, clipped away or disabled counts as absent, for the initial focus as
// well as for keys.
CControlUI* CDialogFrame::PressableButton(const std::wstring& name) const {
    if (name.empty()) return nullptr;
    CControlUI* c = m_pm.FindControl(name);
    return c && c->IsShownInWindow() && c->IsEnabled() ? c : nullptr;
}

bool CDialogFrame::OnDialogKey(int key, unsigned) {
    if (key == VK_ESCAPE) {
        // Without a pressable cancel button the close goes to OnSysCommand first, and DoSysCommand
        // runs only if that answers false.
        if (CControlUI* cancel = PressableButton(m_cancelButton)) cancel->Activate();
        else if (!OnSysCommand(SC_CLOSE)) DoSysCommand(SC_CLOSE);
        return true;
    }
    if (key == VK_RETURN) {
        CControlUI* button = PressableButton(m_defaultButton);
        if (button) button->Activate();
        // Enter stays unclaimed when there was no button to press.
        return button != nullptr;
    }
    return false;
}

bool CDialogFrame::OnSysCommand(unsigned command) {
    switch (command) {
    case SC_CLOSE:
        Close(0);
        return true;
    case SC_KEYMENU:
        return true;  // Alt opens no system menu
    case SC_MINIMIZE:
        // The command is claimed even when m_canMinimize is false, so it then has no effect.
        if (m_canMinimize) Minimize();
        return true;
    default:
        return false;
    }
}
