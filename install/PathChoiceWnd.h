#pragma once
// What the two folder windows add to the dialog frame: the close button
// (Close(0)) and the help button, which opens the item's help page, or the
// service page when the item has none. Neither window reads or writes
// "config.ini", starts threads or receives queued calls: they only collect
// paths into their caller's strings and end with Close(1).
#include <string>

#include "uikit/DialogFrame.h"

class CPathChoiceWnd : public CDialogFrame {
public:
    explicit CPathChoiceWnd(std::wstring layout);

protected:
    // "windowinit": centres the window, puts the help title and address on
    // the help button, and gives the first path's edit the keyboard: a path
    // is what the window asks for, and Tab goes on from there to its "浏览"
    // (Enter still presses "ok_btn").
    void InitWindow() override;
    // The close and help buttons; a window's own buttons come first in its
    // override, which hands the rest on to this.
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

    // A path chosen by the user into an edit: its text and its tooltip.
    void ShowPath(const wchar_t* edit, const std::wstring& path);

    // The help button's text and address, each window's own to set before
    // it is created.
    std::wstring helpTitle;
    std::wstring helpUrl;

private:
    void OpenHelp();
};
