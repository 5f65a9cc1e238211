#pragma once
// The World of Warcraft executable whose add-on folder receives a plugin.
// "ok_btn" derives the add-on folder from the executable (a Linux path has no
// drive: a full path with a file name and an extension is enough) and hands
// back the executable and the add-on folder as both download and install
// folder, closing with 1; a path it cannot use is refused with a message and
// the window stays. The close button closes with 0 and changes nothing.
#include <string>

#include "install/PathChoiceWnd.h"

class CSetPluginPathWnd : public CPathChoiceWnd {
public:
    // kind (2) and defaultFolder are not used by the window. exePath is
    // shown; on Close(1) the three strings receive the choice.
    CSetPluginPathWnd(int kind, std::wstring* downloadPath, std::wstring* installPath, std::wstring* exePath,
                      const std::wstring& defaultFolder);

    std::wstring GetWindowClassName() const override { return L"CSetPluginPathWnd"; }

    // The help button's text and address (the item's help page; without one
    // the button opens the service page). Set before the window is created.
    void SetHelpTitle(const std::wstring& title) { helpTitle = title; }
    void SetHelpUrl(const std::wstring& url) { helpUrl = url; }

    // The browse button and "ok_btn".
    void ChooseExecutable();
    void Confirm();

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    std::wstring* downloadPath;
    std::wstring* installPath;
    std::wstring* exePath;
};
