#pragma once
// What the two folder windows share: their layout from the skin, the close
// button (Close(0)), and the help button, which opens the item's help page,
// or the service page when the item has none. Neither window reads or writes
// "config.ini", starts threads or receives queued calls: they only collect
// paths into their caller's strings and end with Close(1).
#include <string>

#include "uikit/PaintManager.h"
#include "uikit/Window.h"

class CPathChoiceWnd : public CWindowWnd, public INotifyUI {
public:
    explicit CPathChoiceWnd(std::wstring layout);

    CPaintManagerUI& PaintManager() { return m_pm; }
    // Builds the layout into the window (Create does this).
    bool BuildLayout();
    void Notify(TNotifyUI& msg) override;

protected:
    // "windowinit": centres the window and puts the help title and address
    // on the help button.
    virtual void InitWindow();
    // Clicks other than the close and help buttons.
    virtual void OnClick(const std::wstring& name) = 0;
    void OnCreate() override { BuildLayout(); }

    // A path chosen by the user into an edit: its text and its tooltip.
    void ShowPath(const wchar_t* edit, const std::wstring& path);
    std::wstring TextOf(const wchar_t* name);

    CPaintManagerUI m_pm;
    // The help button's text and address, each window's own to set before
    // it is created.
    std::wstring helpTitle;
    std::wstring helpUrl;

private:
    void OpenHelp();

    std::wstring layout;
};
