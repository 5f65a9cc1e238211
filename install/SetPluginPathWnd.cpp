/*
 * Asks for a game executable and turns it into the add-on folder the caller gets. The browse
 * button only fills the edit; Confirm checks whatever text stands there, typed or chosen. The
 * caller's strings are written after both checks pass, so a refused path leaves them as they were.
 */
#include "install/SetPluginPathWnd.h"

#include "core/Stdafx.h"
#include "install/FileChooser.h"
#include "install/FolderHelpers.h"

CSetPluginPathWnd::CSetPluginPathWnd(int, std::wstring* downloadPath, std::wstring* installPath,
                                     std::wstring* exePath, const std::wstring&)
    : CPathChoiceWnd(L"selpluginpath.xml"),
      downloadPath(downloadPath),
      installPath(installPath),
      exePath(exePath) {}

void CSetPluginPathWnd::InitWindow() {
    CPathChoiceWnd::InitWindow();
    // Despite its name, this edit holds the executable's path, not a folder.
    if (CControlUI* edit = m_pm.FindControl(L"download_path_edit")) edit->SetText(exePath ? *exePath : L"");
}

void CSetPluginPathWnd::OnClick(const std::wstring& name, TNotifyUI& msg) {
    if (name == L"choose_download_btn") ChooseExecutable();
    else if (name == L"ok_btn") Confirm();
    else CPathChoiceWnd::OnClick(name, msg);
}

void CSetPluginPathWnd::ChooseExecutable() {
    const std::wstring path = install::ChooseExecutable(
        nullptr, L"请选择魔兽世界的可执行程序(wow.exe或者winterspringlauncher.exe或者wowclassic.exe)",
        L"魔兽世界可执行程序(*.exe)");
    if (!path.empty()) ShowPath(L"download_path_edit", path);
}

void CSetPluginPathWnd::Confirm() {
    const std::wstring path = TextOf(L"download_path_edit");
    // A full path, a file name and an extension; there is no drive to ask for.
    const size_t slash = path.rfind(L'/');
    const size_t dot = path.rfind(L'.');
    // "/wow/Wow.exe" passes: slash 4, dot 8, size 12. "/wow/.exe" has no file name (dot 5 is not
    // above 5), "/wow/Wow." no extension, and in "/wow.d/Wow" the dot comes before the last slash.
    const bool complete = !path.empty() && path[0] == L'/' && slash != std::wstring::npos &&
                          dot != std::wstring::npos && dot > slash + 1 && dot + 1 < path.size();
    if (!complete) {
        ShowMessageBox(this, L"文件路径错误", L"请选择魔兽游戏可执行文件！", 1, L"确定", L"");
        return;
    }
    // An empty result means no add-on folder could be derived from the path, so the window stays
    // open for another choice.
    const std::wstring addons = install::GetAddOnsFolder(path);
    if (addons.empty()) {
        ShowMessageBox(this, L"文件名错误", L"请选择魔兽游戏可执行文件！", 1, L"确定", L"");
        return;
    }
    if (installPath) *installPath = addons;
    if (downloadPath) *downloadPath = addons;
    if (exePath) *exePath = path;
    Close(1);
}
