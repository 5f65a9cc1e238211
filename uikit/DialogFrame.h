#pragma once
// What every dialog window shares, the message box and the folder windows
// too: the layout built from the skin, the caption hit test of their kind,
// the system commands, the Enter rule of the password fields, the keys of a
// dialog (Enter, Escape) and the message label that clears itself after
// five seconds. A dialog derives from it,
// names its layout and hit test, and answers clicks by control name.
#include <string>

#include "uikit/PaintManager.h"
#include "uikit/Window.h"

class CDialogFrame : public CWindowWnd, public INotifyUI {
public:
    // Which presses in the caption band drag the window.
    enum class HitTest {
        ButtonIsClient,          // every control but a button drags
        ButtonOrOptionIsClient,  // every control but a button or an option drags
        InputFlagsAreClient,     // a control that takes no input (nor its parents) drags
        SizeBoxThenInputFlags,   // the size box's edges resize, then as above
    };

    static constexpr unsigned kMsgTimerId = 4196;
    static constexpr unsigned kMsgShowMs = 5000;

    CDialogFrame(std::wstring layout, HitTest hitTest);

    CPaintManagerUI& PaintManager() { return m_pm; }

    // Builds the layout into the window (Create does this); false when the
    // skin has no usable layout of that name.
    bool BuildLayout();

    // Shows a short message in "msg_lab" for five seconds; a newer message
    // restarts the five seconds; an empty text hides the label.
    void ShowMsg(const std::wstring& text);

    void Notify(TNotifyUI& msg) override;
    std::wstring GetDefaultButtonName() const override { return m_defaultButton; }
    std::wstring GetCancelButtonName() const override { return m_cancelButton; }

protected:
    // The text of a named control ("" when the layout has none of that name).
    std::wstring TextOf(const wchar_t* name) const;
    // The two password fields "pwd1_code" and "pwd2_code": false, with the
    // reason shown in the message label, when either is empty or they differ.
    bool CheckPasswordPair();

    // Minimising is offered only by the dialogs that allow it.
    void SetCanMinimize(bool can) { m_canMinimize = can; }
    // Enter in "pwd1_code" or "pwd2_code" does nothing (no accidental submit).
    void SetEnterRule(bool on) { m_enterRule = on; }
    // Enter presses the default button wherever the focus is (but on
    // another button, which Enter presses itself); it has the focus when the
    // dialog opens. Escape presses the cancel button, or without one closes
    // the dialog as the window manager's close does.
    void SetDefaultButton(std::wstring name) { m_defaultButton = std::move(name); }
    void SetCancelButton(std::wstring name) { m_cancelButton = std::move(name); }
    // Elements of the program's own in the layout (nullptr: none).
    virtual IDialogBuilderCallback* BuilderCallback() { return nullptr; }

    // On "windowinit", once, when the window is first shown. The default
    // centres the window on its owner.
    virtual void InitWindow();
    // A click, by the sender's name.
    virtual void OnClick(const std::wstring& name, TNotifyUI& msg);
    // Every other notification.
    virtual void OnNotify(TNotifyUI& msg);

    void OnCreate() override;
    int OnNcHitTest(UiPoint pt) override;
    bool OnKeyDown(int key, unsigned keyState) override;
    bool OnDialogKey(int key, unsigned keyState) override;
    bool OnSysCommand(unsigned command) override;
    // A double click on the caption band does nothing.
    bool OnNcLButtonDblClk() override { return true; }

    CPaintManagerUI m_pm;

private:
    // The named button when it is shown and enabled, else nullptr.
    CControlUI* PressableButton(const std::wstring& name) const;

    std::wstring m_layout;
    HitTest m_hitTest;
    bool m_canMinimize = false;
    bool m_enterRule = false;
    std::wstring m_defaultButton;
    std::wstring m_cancelButton;
};
