#pragma once
// The client's own message box: a title, a text and up to two buttons whose
// texts the caller chooses, on a mask that covers its owner. The close code
// says how it ended: 0 closed (close button, Escape, the window manager's
// close), 1 the OK button (also Enter), 2 the cancel button.
#include <string>

#include "uikit/DialogFrame.h"

class CLabelUI;

class CMsgBoxWnd : public CDialogFrame {
public:
    // type: 0 no button, 1 the OK button, 2 OK and cancel (anything else: none).
    CMsgBoxWnd(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
               const std::wstring& cancelText);

    std::wstring GetWindowClassName() const override { return L"CMsgBoxWnd"; }
    // Its title, as a dialog is named.
    std::wstring GetAccessibleName() const override {
        return titleText.empty() ? CDialogFrame::GetAccessibleName() : titleText;
    }

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    // A text taller than the layout's place makes the panel taller (up to
    // the window's height), its buttons staying below the text.
    void FitText(CLabelUI* text);

    std::wstring titleText;
    std::wstring bodyText;
    int buttonType;
    std::wstring okText;
    std::wstring cancelText;
};
