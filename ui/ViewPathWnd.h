#pragma once
// Where an item lies on disk: its download and install folders, each with a
// button that opens it in the file manager, and the choices that end the
// dialog (uninstall, already uninstalled, close).
#include <string>

#include "uikit/DialogFrame.h"

class CViewPathWnd : public CDialogFrame {
public:
    // Close codes.
    enum : int { kClosed = 0, kUninstall = 1, kClose = 2, kAlreadyUninstalled = 3 };

    CViewPathWnd(const std::wstring& downloadPath, const std::wstring& installPath, bool showUninstalled);

    std::wstring GetWindowClassName() const override { return L"CViewPathWnd"; }

    // Shows a folder in the file manager, or the folder of a file with the
    // file selected (also for a path that is not there: the file manager
    // decides what to show). Does not wait and reports nothing.
    static void OpenInExplorer(const std::wstring& path);

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;

private:
    std::wstring downloadPath;
    std::wstring installPath;
    bool showUninstalled;
};
