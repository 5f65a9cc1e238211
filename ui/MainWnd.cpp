// The main window's shell: its lifetime, the layout, the caption, the system
// commands, the tray icon, quitting, the busy checks and the routing of the
// notifications that concern the window as a whole.
#include "ui/MainWnd.h"

#include <algorithm>
#include <vector>

#include <gtk/gtk.h>

#include "api/ThreadFuncFrame.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "install/LocalPluginPosts.h"
#include "platform/MainContext.h"
#include "ui/ContainerExUI.h"
#include "ui/MenuKeys.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"

CMainWnd* g_MainWnd = nullptr;

namespace {

constexpr int kTrayShow = 101;
constexpr int kTrayQuit = 100;
constexpr unsigned kLeftButtonUp = 514;
constexpr unsigned kLeftButtonDblClk = 515;

} // namespace

CMainWnd::CMainWnd() : localQueues(install::LocalPluginPostsTo<CMainWnd>()) {
    std::string icon;
    CPaintManagerUI::ReadResource(L"img/icon_64.png", icon);
    tray.Init(std::move(icon));
    tray.SetMenu({{kTrayShow, L"显示主窗口"}, {kTrayQuit, L"退出程序"}}, [this](int id) { OnTrayCommand(id); });
    // Download-link failures reach the window through its queue, from
    // whichever thread asked.
    CData::SetServerErrorSink([this](int code, std::wstring text) {
        PostMsg(&CMainWnd::OnServerError, code, std::make_unique<std::wstring>(std::move(text)));
    });
    WorkerTarget<CMainWnd>::Set(this);
    g_MainWnd = this;
}

CMainWnd::~CMainWnd() {
    // Workers first: none of them may post or read the window once it starts
    // going away.
    localQueues.Stop();
    threads.TerminateAll();
    WorkerTarget<CMainWnd>::Clear(this);
    CData::SetServerErrorSink(nullptr);
    if (g_MainWnd == this) g_MainWnd = nullptr;
    m_showListener.Stop();
    RevokePosts();
    tray.DestroyIcons();
}

bool CMainWnd::ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock) {
    GMainContext* context = platform::RefCurrentContext();
    bool ok = m_showListener.Start(socketPath, context, [this] { ShowFromRequest(); }, holdsInstanceLock);
    g_main_context_unref(context);
    return ok;
}

void CMainWnd::ShowFromRequest() {
    if (!GetHWND() || m_quitting) return;
    if (IsMinimized()) Restore();
    ShowWindow(true, true);
    BringToFront();
    RaiseOwnedWindows();
}

// A dialog open over the window (the login window, a message box) must stay
// above it once the window rose, or the user could reach neither.
void CMainWnd::RaiseOwnedWindows() {
    std::vector<GtkWindow*> owners{GTK_WINDOW(GetHWND())};
    GList* all = gtk_window_list_toplevels();
    for (size_t i = 0; i < owners.size(); ++i) {
        for (GList* l = all; l; l = l->next) {
            GtkWindow* w = GTK_WINDOW(l->data);
            if (gtk_window_get_transient_for(w) != owners[i] || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
            gtk_window_present(w);
            owners.push_back(w);
        }
    }
    g_list_free(all);
}

CControlUI* CMainWnd::CreateControl(const std::wstring& elementName) {
    if (elementName == L"ContainerEx") return new CContainerExUI;
    return nullptr;
}

void CMainWnd::OnCreate() {
    m_pm.Init(this);
    CDialogBuilder builder;
    if (CControlUI* root = builder.Create(L"main.xml", L"", this, &m_pm)) {
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
    }
}

// Only the caption band drags the window, and only where no control takes input.
int CMainWnd::OnNcHitTest(UiPoint pt) { return CaptionHitTest(pt, CaptionRule::InputFlagsAreClient); }

bool CMainWnd::OnSysCommand(unsigned command) {
    switch (command) {
    case SC_MINIMIZE:
        Minimize();
        return true;
    case SC_CLOSE:
        OnCloseRequest();
        return true;
    case SC_MAXIMIZE:
    case SC_KEYMENU:
        return true;
    default:
        return false;
    }
}

// A double click on the caption never maximises.
bool CMainWnd::OnNcLButtonDblClk() { return true; }

void CMainWnd::OnTrayNotify(unsigned, unsigned mouseMessage) {
    if (mouseMessage == kLeftButtonUp || mouseMessage == kLeftButtonDblClk) ShowFromRequest();
}

// A hidden window comes back only through the tray: without a tray host the
// user could neither see the client again nor reach "退出程序", and transfers
// would go on unseen.
void CMainWnd::OnCloseRequest() {
    if (tray.HostPresent()) ShowWindow(false);  // the program stays in the tray
    else Quit();
}

void CMainWnd::OnTrayCommand(int commandId) {
    if (commandId == kTrayShow) ShowFromRequest();
    else if (commandId == kTrayQuit) Quit();
}

void CMainWnd::Quit(intptr_t, intptr_t) {
    if (m_quitting) return;
    if (HasRunningTasks()) {
        unsigned answer = ShowBox(L"还有任务正在进行", L"退出程序将停止全部任务，确定退出吗？", 2,
                                         L"确定", L"取消");
        if (answer != 1) return;
        StopAllTasks();
    }
    m_quitting = true;
    // A client on its way out no longer answers a second start, which then
    // starts normally.
    m_showListener.Stop();
    ShowWindow(false);
    tray.RemoveIcon();
    Close(0);
    // Dialogs still open above the window end with it.
    uikit::QuitAllLoops();
}

unsigned CMainWnd::ShowBox(const std::wstring& title, const std::wstring& text, int type, const std::wstring& okText,
                           const std::wstring& cancelText) {
    return ShowMessageBox(this, title, text, type, okText, cancelText);
}

bool CMainWnd::IsTileQueryBusy() const { return IsTrackerBusy(tilePages); }
bool CMainWnd::IsPluginQueryBusy() const { return IsTrackerBusy(pluginPages); }
bool CMainWnd::IsGameQueryBusy() const { return IsTrackerBusy(gamePages); }
bool CMainWnd::IsPageQueryBusy() const { return IsGameQueryBusy() || IsPluginQueryBusy(); }

bool CMainWnd::IsWaitBusy(int waitId) const {
    switch (waitId) {
    case kWaitPage: return IsPageQueryBusy();
    case kWaitTile: return IsTileQueryBusy();
    case kWaitPlugin: return IsPluginQueryBusy();
    case kWaitGame: return IsGameQueryBusy();
    default: return false;
    }
}

bool CMainWnd::HasRunningTasks() const { return g_Data.GetDownloadCount() > 0; }

void CMainWnd::StopAllTasks() {
    while (g_Data.StopFirstDownload(false) != 0) {
    }
}

void CMainWnd::ShowAppsPage() {
    if (auto* tab = FindAs<CTabLayoutUI>(L"maintable")) tab->SelectItem(2);
}

void CMainWnd::ShowMenuAt(const UiRect& anchor, CControlUI* menu) {
    if (!menu) return;
    const int w = menu->GetFixedWidth(), h = menu->GetFixedHeight();
    const int x = anchor.left, y = anchor.bottom;
    const UiRect window = GetWindowRect();
    const UiRect work = GetWorkArea();
    const int rightLimit = std::min(window.right, work.right);
    const int bottomLimit = std::min(window.bottom, work.bottom);
    UiRect rc{x, y, x + w, y + h};
    if (window.left + x + w > rightLimit) rc.left = x - w, rc.right = x;
    if (window.top + y + h > bottomLimit) rc.top = y - h, rc.bottom = y;
    // The menus float in the window's root, whose corner is the window's.
    if (CControlUI* parent = menu->GetParent()) {
        const UiRect& p = parent->GetPos();
        rc = UiRect{rc.left - p.left, rc.top - p.top, rc.right - p.left, rc.bottom - p.top};
    }
    menu->SetFloatPos(rc);
    menu->SetVisible(true);
    menukeys::Opened(m_pm, menu);
}

void CMainWnd::SyncLocalPluginChecks(intptr_t, intptr_t) {
    auto* all = FindAs<COptionUI>(L"local_plugin_checkall_btn");
    auto* list = FindAs<CContainerUI>(L"localplugin_list");
    if (!all || !list) return;
    for (int i = 0; i < list->GetCount(); ++i) {
        CControlUI* check = m_pm.FindSubControlByName(list->GetItemAt(i), L"localplugin_item_check");
        if (auto* option = dynamic_cast<COptionUI*>(check))
            option->Selected(all->IsSelected(), true);
    }
}

