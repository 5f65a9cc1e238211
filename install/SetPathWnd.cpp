/*
 * Lets the player edit two folder paths that belong to the caller. InitWindow copies the caller's
 * strings into the edits, the choosers change only the edits, and the OK button copies the edits
 * back before closing. The strings are held as plain pointers, so they must outlive the window.
 */
#include "install/SetPathWnd.h"

#include "install/FileChooser.h"
#include "install/InstallRecords.h"
#include "uikit/Control.h"
#include "uikit/Edit.h"

CSetPathWnd::CSetPathWnd(int, std::wstring* downloadPath, std::wstring* installPath, std::wstring folderName)
    : CPathChoiceWnd(L"selpath.xml"),
      downloadPath(downloadPath),
      installPath(installPath),
      folderName(std::move(folderName)) {}

void CSetPathWnd::InitWindow() {
    CPathChoiceWnd::InitWindow();
    const std::pair<const wchar_t*, std::pair<std::wstring*, const wchar_t*>> edits[] = {
        {L"download_path_edit", {downloadPath, L"请选择游戏下载路径"}},
        {L"install_path_edit", {installPath, L"请选择游戏安装路径"}},
    };
    for (const auto& [name, value] : edits) {
        // A layout without this edit, or with another kind of control under its name, is skipped;
        // a null string shows as empty text.
        CControlUI* control = m_pm.FindControl(name);
        auto* edit = control ? static_cast<CEditUI*>(control->GetInterface(L"Edit")) : nullptr;
        if (!edit) continue;
        edit->SetText(value.first ? *value.first : std::wstring());
        edit->SetTipValue(value.second);
    }
}

void CSetPathWnd::OnClick(const std::wstring& name, TNotifyUI& msg) {
    if (name == L"choose_download_btn") {
        ChooseDownloadFolder();
    } else if (name == L"choose_install_btn") {
        ChooseInstallFolder();
    } else if (name == L"ok_btn") {
        if (downloadPath) *downloadPath = TextOf(L"download_path_edit");
        if (installPath) *installPath = TextOf(L"install_path_edit");
        Close(1);
    } else {
        CPathChoiceWnd::OnClick(name, msg);
    }
}

// Choosing "/games" with folder name "abc" gives "/games/abc/". A cancelled choice returns before
// the name is appended, since callers take any text that isn't empty as a choice.
std::wstring CSetPathWnd::ChooseWithItemFolder(const wchar_t* title) {
    std::wstring path = install::ChooseFolder(this, title);
    if (path.empty()) return path;
    path = install::WithTrailingSlash(path);
    if (!folderName.empty()) path += folderName + L"/";
    return path;
}

// A new download folder replaces the install folder too, even one already typed in.
void CSetPathWnd::ChooseDownloadFolder() {
    const std::wstring path = ChooseWithItemFolder(L"选择下载路径");
    if (path.empty()) return;
    ShowPath(L"download_path_edit", path);
    ShowPath(L"install_path_edit", path);
}

void CSetPathWnd::ChooseInstallFolder() {
    const std::wstring path = ChooseWithItemFolder(L"选择安装路径");
    if (path.empty()) return;
    ShowPath(L"install_path_edit", path);
    // Unlike the download choice, this one fills the other edit only when it is empty, so a
    // download folder already set survives.
    if (TextOf(L"download_path_edit").empty()) ShowPath(L"download_path_edit", path);
}
