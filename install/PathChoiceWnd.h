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

    void SetHelpTitle(const std::wstring& title) { helpTitle = title; }
    void SetHelpUrl(const std::wstring& url) { helpUrl = url; }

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

private:
    void OpenHelp();

    std::wstring layout;
    std::wstring helpTitle;
    std::wstring helpUrl;
};
