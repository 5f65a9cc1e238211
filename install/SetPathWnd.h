#pragma once
// Where a game or an accelerator is downloaded to and installed: two folders,
// each with a folder chooser. A chosen folder gets the item's own folder
// name appended. "ok_btn" hands both texts back as they stand (the caller
// checks them) and closes with 1; the close button closes with 0 and changes
// nothing.
#include <string>

#include "install/PathChoiceWnd.h"

class CSetPathWnd : public CPathChoiceWnd {
public:
    // kind: 1, the only kind there is. The two strings are shown and, on
    // Close(1), receive the choice; folderName is the item's install_folder.
    CSetPathWnd(int kind, std::wstring* downloadPath, std::wstring* installPath, std::wstring folderName);

    std::wstring GetWindowClassName() const override { return L"CSetPathWnd"; }

    // The help button's text and address (the item's help page; without one
    // the button opens the service page). Set before the window is created.
    void SetHelpTitle(const std::wstring& title) { helpTitle = title; }
    void SetHelpUrl(const std::wstring& url) { helpUrl = url; }

    // The two folder buttons.
    void ChooseDownloadFolder();
    void ChooseInstallFolder();

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    // The chosen folder with "/" and the item's folder name; "" when cancelled.
    std::wstring ChooseWithItemFolder(const wchar_t* title);

    std::wstring* downloadPath;
    std::wstring* installPath;
    std::wstring folderName;
};
