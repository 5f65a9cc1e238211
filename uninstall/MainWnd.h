#pragma once
// The uninstaller's one window: page 0 asks, page 1 shows a bar that
// advances while the worker deletes, page 2 says goodbye.
//
// The bar runs on timer 4098 and waits twice for the worker: just above 50 %
// until the manifest's files are gone, just above 80 % until the display
// shortcut is. The worker never touches the window's controls or timers: it
// sets the flags below and asks the UI thread, through its main context, to
// start the timer again.
//
// An uninstall that removed nothing, or left something it should have
// removed, never reaches the goodbye page: page 1 then says what failed.
#include <atomic>
#include <memory>
#include <string>

#include <glib.h>

#include "core/WindowMultiThreadManager.h"
#include "platform/ShowRequestListener.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace uninstaller {

class CMainWnd : public CWindowWnd, public INotifyUI {
public:
    static constexpr unsigned kProgressTimer = 4098;

    // manifestFolder: the folder that holds the copy of "uninstall.dat" (the
    // private folder the program runs from). installFolder: the folder the
    // program was started from, with a trailing "/": the install it removes.
    CMainWnd(std::wstring manifestFolder, std::wstring installFolder);
    ~CMainWnd() override;

    std::wstring GetWindowClassName() const override { return L"CMainWnd"; }
    void Notify(TNotifyUI& msg) override;

    // Takes the requests of a second start to show this window.
    bool ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock);

    CPaintManagerUI& PaintManager() { return m_pm; }
    bool FilesDone() const { return filesDone; }
    bool ShortcutDone() const { return shortcutDone; }
    bool AllDone() const { return allDone; }
    // What failed, once AllDone(); empty when the uninstall succeeded.
    const std::wstring& FailureText() const { return failureText; }

protected:
    void OnCreate() override;
    int OnNcHitTest(UiPoint pt) override;
    bool OnKeyDown(int key, unsigned keyState) override;
    bool OnSysCommand(unsigned command) override;
    void OnTimer(unsigned id) override;

private:
    void OnUninstallerInit();
    void OnUninstallClicked();
    void HideAndClose();
    void SelectPage(int page);
    // Runs on the UI thread: the timer again after the worker passed a gate.
    void RestartProgressTimer();
    // From the worker: RestartProgressTimer on the UI thread, unless the
    // window is gone by then.
    void PostTimerRestart();

    static void UninstallThread(intptr_t);
    // The worker's steps; the text of what failed, or empty.
    std::wstring Uninstall();
    void ShowFailure();

    CPaintManagerUI m_pm;
    CWindowMultiThreadManager threads;
    CControlUI* progressBar = nullptr;
    CControlUI* percentLabel = nullptr;
    // Written by the worker, read by the timer on the UI thread.
    std::atomic<bool> filesDone{false};
    std::atomic<bool> shortcutDone{false};
    std::atomic<bool> registryDone{false};
    std::atomic<bool> allDone{false};
    std::wstring installFolder;
    // Written by the worker before allDone.
    std::wstring failureText;

    std::wstring manifestFolder;
    GMainContext* uiContext = nullptr;
    // Posts to the UI thread hold a weak reference: a window that is gone
    // takes no more restarts.
    std::shared_ptr<CMainWnd*> self;
    platform::ShowRequestListener showListener;
    // UI thread only.
    bool uninstalling = false;
    bool finished = false;
    bool closeRequested = false;
};

} // namespace uninstaller
