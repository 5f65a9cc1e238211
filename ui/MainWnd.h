#pragma once
// The client's one main window: a borderless, round-cornered window built
// from "main.xml". It owns what outlives a single dialog: the tray icon, the
// worker manager through which every main-window worker starts, the request
// trackers of the catalogue lists, the local add-on catalogue and the two
// add-on task queues. Its member functions are spread over several files by
// concern (ui/MainWnd.cpp the shell, ui/MainWndStartup.cpp the start-up chain
// and "setup.ini", ui/MainWndSession.cpp signing in and out, ...).
//
// Workers post to it through its dispatch queue: every handler below that
// takes (intptr_t, intptr_t) runs on the UI thread and owns the heap objects
// it is given (take them back with std::unique_ptr of the documented type).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/MsgDispatch.h"
#include "core/Records.h"
#include "core/TrayIcon.h"
#include "core/WindowMultiThreadManager.h"
#include "platform/CritSec.h"
#include "platform/Event.h"
#include "platform/ShowRequestListener.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

// One answer that a request tracker keeps: its item list and whether the
// window is done with it (its pictures have arrived). The list is shared, so a
// picture worker that still reads it keeps it alive after the tracker let go.
struct ItemPage {
    std::shared_ptr<const void> items;
    bool loaded = false;
};

// A tracker is busy while its newest answer is not loaded yet.
template <class Page>
bool IsTrackerBusy(const std::deque<Page>& tracker) {
    return !tracker.empty() && !tracker.back().loaded;
}

class CMainWnd : public CWindowWnd,
                 public INotifyUI,
                 public IDialogBuilderCallback,
                 public CMsgDispatch<CMainWnd> {
public:
    // The window styles the creators pass: the main window's own, and that of
    // the dialogs it owns.
    static constexpr uint32_t kStyle = 0x96CF0000;
    static constexpr uint32_t kDialogStyle = 0x16C00000;

    // The wait ids of the busy checks (CWaitWnd).
    static constexpr int kWaitPage = 10000;
    static constexpr int kWaitTile = 10001;
    static constexpr int kWaitPlugin = 10005;
    static constexpr int kWaitGame = 10006;

    CMainWnd();
    ~CMainWnd() override;

    std::wstring GetWindowClassName() const override { return L"CMainWnd"; }
    CPaintManagerUI& PaintManager() { return m_pm; }

    // Raises this window whenever a second start asks through the socket of
    // the single-instance lock; stops listening when the window quits.
    bool ListenForShowRequests(const std::string& socketPath);
    // Shows, de-iconifies and presents the window (the tray entry, a second start).
    void ShowFromRequest();

    void Notify(TNotifyUI& msg) override;
    // "ContainerEx" becomes a CContainerExUI; nothing else is the window's own.
    CControlUI* CreateControl(const std::wstring& elementName) override;

    // ---- Shell (ui/MainWnd.cpp) ----------------------------------------------
    // Hides the window, takes the tray icon away and ends the program's modal
    // loop; with transfers running it asks first. Posted or called directly;
    // the arguments are not read.
    void Quit(intptr_t = 0, intptr_t = 0);
    void OnTrayNotify(unsigned iconId, unsigned mouseMessage);
    void OnTrayCommand(int commandId);  // 101 show the window, 100 quit

    bool IsTileQueryBusy() const;
    bool IsPluginQueryBusy() const;
    bool IsGameQueryBusy() const;
    bool IsPageQueryBusy() const;  // the game or the plugin list
    // The busy check of a wait id; false for an id outside the table.
    bool IsWaitBusy(int waitId) const;

    // Transfers registered in g_Data; stopping clears every keep-going flag.
    bool HasRunningTasks() const;
    void StopAllTasks();

    void ShowAppsPage();
    // Shows a pop-up menu of the layout below an anchor rectangle (window
    // coordinates), flipped left or up where it would leave the window or
    // the work area.
    void ShowMenuAt(const UiRect& anchor, CControlUI* menu);
    // Posted after a click on "local_plugin_checkall_btn".
    void SyncLocalPluginChecks(intptr_t, intptr_t);
    void SetAddMode(bool on) { addMode = on; }
    bool IsAddMode() const { return addMode; }

    // ---- Home page views -------------------------------------------------------
    // Page 1 of "maintable" and, with show, the library view of the style.
    void ShowHomePage(int style, bool show);
    // 0: the label view (and the service advert when there is one); 1: the tiles.
    void ShowHomeView(int style);

    // ---- "setup.ini" beside the program, section "install" (ui/MainWndStartup.cpp)
    std::wstring SetupIniPath() const;
    int ReadSetupReported() const;
    bool WriteSetupReported(int value);
    std::wstring GetSetupChannel() const;
    bool WriteSetupChannel(const std::wstring& channel);
    std::wstring GetSetupPackageName() const;
    int ReadHomepageStyle() const;
    // Writes the style and, when that worked, makes it the window's.
    bool WriteHomepageStyle(int style);

    // ---- Start-up chain (ui/MainWndStartup.cpp) ------------------------------
    // "windowinit": version labels, home view, then the chain.
    void InitWindow();
    void OnInstallReported(intptr_t channel /* Utf8Text* */, intptr_t);
    void OnInstallReportFailed(intptr_t, intptr_t text /* std::wstring* */);
    void OnVersionChecked(intptr_t kind, intptr_t description /* std::string* or 0 */);
    void OnCheckVersionFailed(intptr_t, intptr_t text /* std::wstring* */);
    void OnConfigLoaded(intptr_t, intptr_t);
    void OnConfigFailed(intptr_t, intptr_t text /* std::wstring* */);
    // Runs the login window modally (hidden until it needs the user). Signed
    // in: the user buttons show. Closed without a login: the program quits.
    void ShowLogin();
    // Posted by the login window after every successful login.
    void LoadHomeLists(intptr_t value, intptr_t);

    // ---- Sessions (ui/MainWndSession.cpp) ------------------------------------
    // A failure of a download-link request: shows the text; a session code
    // (10011 to 10014, 10016) then signs the user out.
    void OnServerError(intptr_t code, intptr_t text /* std::wstring* */);
    // The forced sign-out: transfers stopped, saved login forgotten, the
    // login window again. Runs once however many answers ask for it.
    void OnSessionExpired(intptr_t, intptr_t);
    // The sign-out the user confirmed in the logout window.
    void Logout();
    // The user menu's entries.
    void OpenLogout();
    void OpenSetPassword();

    // ---- Pop-up web window (ui/MainWndBuyPage.cpp) ---------------------------
    // The category named exactly "幻兽帕鲁" opens the service's purchase page
    // in a modal pop-up instead of its game page; true when it did.
    bool TryOpenServerBuyPage(const CategoryInfo& category);

    // ---- Members the other parts of the client share ------------------------
    CPaintManagerUI m_pm;
    CTrayIcon tray;
    CWindowMultiThreadManager threads;
    // Request trackers of the catalogue lists.
    std::deque<ItemPage> tilePages;
    std::deque<ListPage> gamePages;
    std::deque<ItemPage> ownerGamePages;
    std::deque<ListPage> pluginPages;
    std::deque<ItemPage> acceleratorPages;
    std::deque<ListPage> pluginLabelPages;
    std::deque<ListPage> gameLabelPages;
    std::deque<ItemPage> linkPages;
    // The local add-on catalogue by item key.
    std::map<std::wstring, PluginEntry> localPlugins;
    // The newest home slide list.
    std::shared_ptr<std::deque<SlideInfo>> slides;
    bool addMode = false;
    // The add-on queues of the download side: entries pushed under the lock,
    // then the event set for the worker that waits on it.
    platform::Event checkEvent;
    CCritSec checkLock;
    std::deque<PluginEntry> checkQueue;
    platform::Event updateEvent;
    CCritSec updateLock;
    std::deque<PluginEntry> updateQueue;
    int homepageStyle = 0;
    bool searchMode = false;

protected:
    // The client's message box over this window (ShowMessageBox); returns 1
    // for OK, 2 for cancel, 0 when closed otherwise.
    virtual unsigned ShowBox(const std::wstring& title, const std::wstring& text, int type,
                             const std::wstring& okText, const std::wstring& cancelText);
    // Runs the login window modally over this window and returns its close
    // code (1: a user is signed in).
    virtual int RunLoginWindow();

    void OnCreate() override;
    int OnNcHitTest(UiPoint pt) override;
    bool OnSysCommand(unsigned command) override;
    bool OnNcLButtonDblClk() override;

private:
    void RaiseOwnedWindows();
    void OnClick(CControlUI* sender);
    void HideMenusOnFocus(CControlUI* focused);
    void OpenServicePage();
    void OpenServerPopup(CControlUI* sender);
    void StartStartupChain();
    // The avatar buttons that open the account menu exist only for a
    // signed-in user ("login_btn", where a skin has one, the other way round).
    void ShowAccountButtons(bool signedIn);
    void ClearSession();

    platform::ShowRequestListener m_showListener;
    bool m_quitting = false;
    bool m_loginOpen = false;       // ShowLogin's window is up
    bool m_signOutQueued = false;   // OnServerError posted OnSessionExpired
    bool m_signingOut = false;      // OnSessionExpired is running
    unsigned m_signOuts = 0;        // sessions ended so far
};

// The one main window while it exists (set by its constructor, cleared by its
// destructor).
extern CMainWnd* g_MainWnd;
