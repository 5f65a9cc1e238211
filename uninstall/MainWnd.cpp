#include "uninstall/MainWnd.h"

#include <cwchar>
#include <unistd.h>

#include "platform/MainContext.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uninstall/ProductEntries.h"
#include "uninstall/Relocation.h"
#include "uninstall/UninstallSteps.h"

namespace uninstaller {

namespace {

// The one window; the worker reaches it through this. The window's
// destructor waits for the worker before it clears the pointer.
std::atomic<CMainWnd*> g_window{nullptr};

constexpr const wchar_t* kNoInstallFolder = L"卸载失败：安装目录无法使用，没有删除任何文件";
constexpr const wchar_t* kManifestUnreadable = L"卸载失败：无法读取uninstall.dat，没有删除任何文件";

// A name cut to fit the window's width.
std::wstring Shown(const std::string& name) {
    std::wstring shown = platform::FromUtf8(name);
    return shown.size() > 24 ? shown.substr(0, 23) + L"…" : shown;
}

// Names a file that is still there.
std::wstring FilesLeftText(const std::string& name) {
    return L"卸载未完成：无法删除" + Shown(name) + L"，请检查后再次卸载";
}

// Names what keeps the program folder once the uninstaller is gone ("":
// nothing, the folder itself cannot go).
std::wstring FolderLeftText(const std::string& name) {
    if (name.empty()) return L"卸载未完成：无法删除安装目录，请手动删除";
    return L"卸载未完成：安装目录中还有" + Shown(name) + L"，请手动删除";
}

} // namespace

CMainWnd::CMainWnd(std::wstring manifestFolder, std::wstring installFolder)
    : installFolder(std::move(installFolder)), manifestFolder(std::move(manifestFolder)),
      uiContext(platform::RefCurrentContext()), self(std::make_shared<CMainWnd*>(this)) {
    g_window = this;
}

CMainWnd::~CMainWnd() {
    // The worker finishes the step it is in and runs no further one.
    threads.TerminateAll();
    self.reset();
    g_window = nullptr;
    g_main_context_unref(uiContext);
}

bool CMainWnd::ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock) {
    return showListener.Start(socketPath, uiContext, [this] {
        if (!GetHWND() || IsClosed()) return;
        if (IsMinimized()) Restore();
        ShowWindow(true, true);
        BringToFront();
    }, holdsInstanceLock);
}

void CMainWnd::OnCreate() {
    m_pm.Init(this);
    CDialogBuilder builder;
    if (CControlUI* root = builder.Create(L"main.xml", L"", nullptr, &m_pm)) {
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
    }
}

int CMainWnd::OnNcHitTest(UiPoint pt) { return CaptionHitTest(pt, CaptionRule::ButtonOrOptionIsClient); }

bool CMainWnd::OnKeyDown(int key, unsigned) { return key == VK_RETURN; }

bool CMainWnd::OnSysCommand(unsigned command) {
    switch (command) {
    case SC_CLOSE:
        // The window goes; the program ends now, or once a running
        // uninstall has finished.
        ShowWindow(false);
        closeRequested = true;
        if (!uninstalling || finished) Close(0);
        return true;
    case SC_KEYMENU:
        return true;
    default:
        return false;
    }
}

void CMainWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        OnUninstallerInit();
        return;
    }
    if (msg.sType != L"click" || !msg.pSender) return;
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"close_btn" || name == L"immediate_stilluse_btn" || name == L"immediate_ubinstallfinish_btn")
        HideAndClose();
    else if (name == L"min_btn")
        Minimize();
    else if (name == L"immediate_uninstall_btn")
        OnUninstallClicked();
}

void CMainWnd::OnUninstallerInit() {
    SetIcon(L"img/icon_64.png");
    BringToFront();
    progressBar = m_pm.FindControl(L"pro_unins_lab");
    percentLabel = m_pm.FindControl(L"unins_percent_lab");
}

void CMainWnd::HideAndClose() {
    ShowWindow(false);
    Close(0);
}

void CMainWnd::SelectPage(int page) {
    if (CControlUI* tab = m_pm.FindControl(L"tabpage"))
        if (auto* layout = static_cast<CTabLayoutUI*>(tab->GetInterface(L"TabLayout"))) layout->SelectItem(page);
}

void CMainWnd::OnUninstallClicked() {
    if (uninstalling) return;
    uninstalling = true;
    SelectPage(1);
    const std::string client = platform::ToUtf8(installFolder) + kClientProgram;
    if (FindProcessIdByName(client) >= 0) KillProcessesByName(client);
    filesDone = false;
    shortcutDone = false;
    SetTimer(kProgressTimer, 10);
    threads.StartThread(&CMainWnd::UninstallThread, 0);
}

void CMainWnd::UninstallThread(intptr_t) {
    CMainWnd* wnd = g_window;
    if (!wnd) return;
    wnd->failureText = wnd->Uninstall();
    // Done or failed: the bar passes its gates and the timer sees the end.
    wnd->filesDone = true;
    wnd->shortcutDone = true;
    wnd->allDone = true;
    wnd->PostTimerRestart();
}

std::wstring CMainWnd::Uninstall() {
    const std::string folder = platform::ToUtf8(installFolder);
    KillProcessesByName(folder + kClientProgram);
    if (!platform::IsUsableInstallFolder(folder)) return kNoInstallFolder;
    // The install's manifest as it is now: an update made while the window
    // waited lists its new version folder there. The copy taken at the
    // start serves where that one cannot be read.
    Manifest manifest = ReadManifest(folder + kManifestName);
    if (!manifest.readable) manifest = ReadManifest(platform::ToUtf8(manifestFolder) + kManifestName);
    // The copy of the program and of the manifest have served: a run killed
    // from now on leaves no folder of its own, also where no run follows.
    RemovePrivateFolder(platform::ToUtf8(manifestFolder));
    if (!manifest.readable) return kManifestUnreadable;
    const DeletionOrder order = OrderOfDeletion(folder, manifest.names);

    // A window that is going away runs no further step.
    if (platform::StopRequestedOnThisThread()) return {};
    std::vector<std::string> left = DeleteManifestFiles(folder, order.first);
    filesDone = true;
    PostTimerRestart();
    // What is left keeps its entries, and the uninstaller that can try again.
    if (!left.empty()) return FilesLeftText(left.front());

    if (platform::StopRequestedOnThisThread()) return {};
    registryDone = DeleteProductRegistryKeys(folder);
    shortcutDone = DeleteDisplayShortcut(folder);
    PostTimerRestart();
    if (platform::StopRequestedOnThisThread()) return {};
    DeleteStartMenuLaunchEntry(folder);
    left = DeleteManifestFiles(folder, order.client);
    if (!left.empty()) return FilesLeftText(left.front());
    // The menu hides its uninstall entry the moment the uninstaller goes, so
    // the entry can go after it. One without TryExec would show the missing
    // program: it goes first.
    if (!EntryHidesWithItsProgram(StartMenuUninstallEntry())) DeleteStartMenuShortcuts(folder);
    left = DeleteManifestFiles(folder, order.last);
    if (!left.empty()) return FilesLeftText(left.front());
    DeleteStartMenuShortcuts(folder);
    // Only succeeds when nothing else is left in it; before the folders made
    // for the install, the one above it among them. What keeps it is named:
    // nothing is left to remove it but the player.
    const std::optional<std::string> kept = RemoveProgramFolder(folder);
    RemoveCreatedFolders(manifest.createdFolders);
    return kept ? FolderLeftText(*kept) : std::wstring();
}

void CMainWnd::PostTimerRestart() {
    // The flag was set before this post: a timer tick that stopped the bar
    // on the old value runs before the restart, one after it sees the new value.
    std::weak_ptr<CMainWnd*> target = self;
    platform::PostToContext(uiContext, [target] {
        if (auto wnd = target.lock()) (*wnd)->RestartProgressTimer();
    });
}

void CMainWnd::RestartProgressTimer() {
    if (finished) return;
    KillTimer(kProgressTimer);
    SetTimer(kProgressTimer, 10);
}

void CMainWnd::OnTimer(unsigned id) {
    if (id != kProgressTimer) return;
    CControlUI* bar = progressBar ? progressBar->GetParent() : nullptr;
    if (!bar || !percentLabel) {
        KillTimer(kProgressTimer);
        return;
    }
    const int W = bar->GetFixedWidth();
    const int w = progressBar->GetFixedWidth();
    if (allDone && !failureText.empty()) {
        ShowFailure();
        return;
    }
    const int p = W > 0 ? w * 100 / W : 100;
    wchar_t text[16];
    std::swprintf(text, 16, L"%d%%", p);
    percentLabel->SetText(text);

    if (p > 50 && !filesDone) {
        KillTimer(kProgressTimer);  // the worker starts it again after the manifest
    } else if (p > 80 && !shortcutDone) {
        KillTimer(kProgressTimer);  // and again after the display shortcut
    } else if (p < 100) {
        progressBar->SetFixedWidth(w + 5);
    } else if (allDone) {
        KillTimer(kProgressTimer);
        finished = true;
        SelectPage(2);
        if (closeRequested) Close(0);
    }
    if (w >= W) progressBar->SetFixedWidth(W);
}

void CMainWnd::ShowFailure() {
    KillTimer(kProgressTimer);
    finished = true;
    percentLabel->SetText(failureText);
    if (closeRequested) Close(0);
}

} // namespace uninstaller
