#pragma once
// The client's one main window: a borderless, round-cornered window built
// from "main.xml". It owns what outlives a single dialog: the tray icon, the
// worker manager through which every main-window worker starts, the request
// trackers of the catalogue lists, the local add-on catalogue and the two
// add-on task queues. Its member functions are spread over several files by
// concern (ui/MainWnd.cpp the shell, ui/MainWndStartup.cpp the start-up chain
// and "setup.ini", ui/MainWndSession.cpp signing in and out, ...).
//
// Workers post to it through its dispatch queue: every posted handler below
// runs on the UI thread with its real argument types, and owns what it is
// given as a std::unique_ptr.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/ThreadFunc.h"
#include "core/MsgDispatch.h"
#include "core/Records.h"
#include "core/TrayIcon.h"
#include "core/WindowMultiThreadManager.h"
#include "install/InstallRecords.h"
#include "install/LocalPluginQueues.h"
#include "install/TrashDelete.h"
#include "install/Uninstall.h"
#include "install/WorkerQuestion.h"
#include "platform/NetworkRetry.h"
#include "platform/ShowRequestListener.h"
#include "uikit/Container.h"
#include "uikit/Image.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

struct InstallerWait;
namespace rows {
struct DownloadChildren;
}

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
    // A control of the layout as the class it must be; null when the layout
    // has no such control or it is of another class.
    template <class T>
    T* FindAs(const wchar_t* name) const {
        return dynamic_cast<T*>(m_pm.FindControl(name));
    }

    // Raises this window whenever a second start asks through the socket of
    // the single-instance lock; stops listening when the window quits. A
    // socket already there is taken over only when stale (the lock is ours
    // and nobody listens on it).
    bool ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock);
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
    // The text of a posted call ("" for none).
    static std::wstring TakeText(std::unique_ptr<std::wstring> text) { return text ? *text : std::wstring(); }
    void OnTrayNotify(unsigned iconId, unsigned mouseMessage);
    void OnTrayCommand(int commandId);  // 101 show the window, 100 quit
    // The close button and the desktop's close: the window hides to the tray,
    // or, where no tray shows the icon, the program quits (asking first when
    // transfers run).
    void OnCloseRequest();

    // The picture workers decode the large pictures they fetched through
    // this, so that the window's first paint of them need not.
    static void DecodeAhead(const std::wstring& path) { uikit::DecodeAhead(path); }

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

    // ---- Home page (ui/MainWndHome.cpp) ---------------------------------------
    // Page 1 of "maintable" and, with show, the library view of the style.
    void ShowHomePage(int style, bool show);
    // "all_game_btn_exp" and "add_my_game": the game library in the current
    // home view.
    void OnAllGames(CControlUI* control);
    void OnAddMyGame(CControlUI* control);
    // 0: the label view (and the service advert when there is one); 1: the tiles.
    void ShowHomeView(int style);
    // Posted by the category workers: heap CategoryList, heap CategoryLabels.
    void OnGameCategoriesLoaded(std::unique_ptr<CategoryList> list, std::unique_ptr<CategoryLabels> labels);
    // Posted per category by the check and the cache workers: heap
    // ItemPictures<CategoryInfo>, index.
    void OnCategoryImagesChecked(std::unique_ptr<ItemPictures<CategoryInfo>> page, intptr_t index);
    void OnCategoryImagesCached(std::unique_ptr<ItemPictures<CategoryInfo>> page, intptr_t index);
    void FillGameLabelButtons(const std::deque<LabelGroup>& groups);
    void SearchCategories();
    void OnSlidesLoaded(std::unique_ptr<SlideList> list, intptr_t value);
    void OnSlidesFailed(intptr_t value, std::unique_ptr<std::wstring> text);
    void OnSlideImagesCached(std::unique_ptr<SlidePair> pair, intptr_t index);
    // Posted by the category request that a login makes together with its
    // other lists (ThreadFetchGamesCategory): the outcome waits until the
    // slides have had their turn, and is then handled as the category
    // worker's own posts.
    void OnGameCategoriesFetched(std::unique_ptr<threadfunc::CategoryOutcome> outcome, intptr_t serial);
    // Category answers that came ahead and wait for the slides' turn.
    size_t HeldCategoryAnswers() const;

    // ---- Game page (ui/MainWndGamePage.cpp) ----------------------------------
    void OpenCategoryTile(CControlUI* tileButton);
    void OpenLabelCategory(CControlUI* labelButton);
    // Posted by the two above: heap GameListQuery.
    void OnOpenCategory(std::unique_ptr<GameListQuery> query, intptr_t);
    void OpenOwnerGamePage(CControlUI* button);
    // Posted by the page's picture worker: heap CategoryInfo with its slide,
    // logo and background paths.
    void OnPagePicturesCached(std::unique_ptr<CategoryInfo> category, intptr_t);
    void OnCategoryDetailsLoaded(std::unique_ptr<CategoryDetails> details, intptr_t);
    void OnCategoryDetailsImagesCached(std::unique_ptr<CategoryDetails> details, intptr_t);
    // The "timer" 4200 of "game_ads_btn": the next slide of the open page.
    void ShowNextSlide();
    // The open game page's category; null before the first page.
    const CategoryInfo* OpenCategory() const { return m_pageCategory.get(); }

    // ---- Labels and links of the game page (ui/MainWndLabels.cpp) -------------
    void OnGamesLinkLoaded(std::unique_ptr<WideText> categoryId, std::unique_ptr<std::string> text);
    // The address "articles_btn" opens (none: the button opens nothing).
    void OnArticleListLoaded(std::unique_ptr<std::wstring> link, intptr_t);
    void OnGameLabelsLoaded(std::unique_ptr<CategoryLabelEntry> request, std::unique_ptr<std::string> text);
    void OnPluginLabelsLoaded(std::unique_ptr<WideText> categoryId, std::unique_ptr<std::string> text);

    // ---- Failure boxes (ui/MainWndFailures.cpp), given the failure's text -------
    void OnAcceleratorListFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnPluginDetailsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnGameDetailsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnGamesLinkFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnGameLabelsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnPluginLabelsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnLocalPluginListFailed(std::unique_ptr<PluginEntry> request, std::unique_ptr<std::wstring> text);
    void OnPluginListFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnGameListFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnAddOwnerGameFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnOwnerGamesFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnCategoryLabelsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnGameCategoriesFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnCategoryDetailsFailed(intptr_t, std::unique_ptr<std::wstring> text);
    // A failure's box: titled with what failed, the worker's text.
    void ShowFailure(const std::wstring& title, const std::wstring& text);
    // A failure's text that says the network failed: one box says so (none
    // while one is up, none for a key that said it since the service last
    // answered), and call runs again under key, replacing what
    // waited there, once the network is likely back (networkRetry). False
    // for any other failure, which the caller shows as before.
    bool RetryWhenOnline(const std::wstring& title, const std::wstring& failure, const char* key,
                         std::function<void()> call);
    // The service answered: the network's box, when up, goes by itself, and
    // the next failure for the network starts a new outage.
    void NetworkBack();
    // The requests of the catalogue's lists whose failure for the network
    // asks them again as they were (a search with its words, a list with its
    // label, search and order), by the list's key.
    static constexpr char kAskCategories[] = "categories";
    static constexpr char kAskGameList[] = "game-list";
    static constexpr char kAskGameLabels[] = "game-labels";
    static constexpr char kAskGameLink[] = "game-link";
    static constexpr char kAskCategoryDetails[] = "category-details";
    static constexpr char kAskPluginList[] = "plugin-list";
    static constexpr char kAskPluginLabels[] = "plugin-labels";
    // Keeps ask as the newest request of key's list and runs it (unless
    // now is false: the request went out another way).
    void AskList(const char* key, std::function<void()> ask, bool now = true);
    // The same for a worker started with its own copy of arg.
    template <class Arg>
    void AskList(const char* key, CWindowMultiThreadManager::ThreadFunc worker, const Arg& arg) {
        AskList(key, [this, worker, arg] { threads.StartThread(worker, std::make_unique<Arg>(arg)); });
    }
    // Runs the newest request of key's list again.
    void AskListAgain(const char* key);
    // Asking a list again: the home page's categories ("刷新" of the game
    // library), the applications.
    void FlushCategories();
    void FlushAccelerators();
    // A folder walk's callback: stops at the first file whose extension is "toc".
    bool FindTocFile(std::wstring path, bool isFolder, std::wstring* found);

    // ---- My games (ui/MainWndOwnerGames.cpp) ----------------------------------
    void OnOwnerGamesLoaded(std::unique_ptr<std::string> text, intptr_t);
    // Posted per item by the picture worker: heap ItemPictures<CategoryInfo>, index.
    void OnOwnerGameImagesCached(std::unique_ptr<ItemPictures<CategoryInfo>> list, intptr_t index);
    // "add_game_category_btn": the tile's game joins the user's games (once
    // the lists no longer load).
    void AddOwnerGame(const CategoryInfo& category);
    void OnOwnerGameAdded(std::unique_ptr<CategoryInfo> record, intptr_t);

    // ---- Catalogue lists (ui/MainWndGameList.cpp, MainWndPluginList.cpp,
    //      MainWndAccelerators.cpp) -----------------------------------------------
    void OnGameListLoaded(std::unique_ptr<GameListQuery> query, std::unique_ptr<ListAnswer<GameInfo>> answer);
    void OnPluginListLoaded(std::unique_ptr<PluginListQuery> query, std::unique_ptr<ListAnswer<PluginInfo>> answer);
    // Accepted: the answer's text and the start value; refused: no text and
    // the service's message.
    void OnAcceleratorListLoaded(std::unique_ptr<std::string> text, threadfunc::AcceleratorListSecond second);
    // Posted per item by the icon workers: heap ItemPictures<...>, index.
    void OnGameIconsCached(std::unique_ptr<ItemPictures<GameInfo>> list, intptr_t index);
    void OnPluginIconsCached(std::unique_ptr<ItemPictures<PluginInfo>> list, intptr_t index);
    void OnAcceleratorIconsCached(std::unique_ptr<ItemPictures<AcceleratorInfo>> list, intptr_t index);
    // Installed states the rows show (ui/MainWndInstalled.cpp).
    // Games and add-ons: marked installed in "config.ini" (the records read
    // once for a whole list) and their folder not empty.
    install::InstalledMarks InstalledSections() const;
    bool IsGameInstalled(const GameInfo& game, const install::InstalledMarks& marked) const;
    bool IsPluginInstalled(const PluginInfo& plugin, const install::InstalledMarks& marked) const;
    bool IsAcceleratorInstalled(const AcceleratorInfo& item) const;
    bool IsNexonLauncherInstalled() const;
    bool IsReflectionLauncherInstalled() const;
    // The folder holds no entry (a folder that cannot be listed counts as empty).
    static bool IsFolderEmpty(const std::wstring& folder);

    // ---- List queries (ui/MainWndQueries.cpp) --------------------------------
    void QueryPluginsByLabel(CControlUI* option);
    void SearchPlugins(CControlUI* button);
    void SortPlugins();
    void QueryGamesByLabel(CControlUI* option);
    void SearchGames(CControlUI* button);
    void SortGames();

    // ---- Detail panes (ui/MainWndDetails.cpp) --------------------------------
    void ShowGameDetails(CControlUI* row);
    void ShowPluginDetails(CControlUI* row);
    void ShowLocalPluginDetails(CControlUI* row);
    void OnGameDetailsLoaded(std::unique_ptr<NameId> request, std::unique_ptr<std::string> text);
    void OnPluginDetailsLoaded(std::unique_ptr<PluginDetailsQuery> request, std::unique_ptr<std::string> text);
    void OnGameDetailsImagesCached(std::unique_ptr<GameDetailsEx> details, intptr_t);
    void OnPluginDetailsImagesCached(std::unique_ptr<PluginDetailsEx> details, intptr_t);

    // ---- Local add-on page (ui/MainWndLocalPlugins.cpp) -----------------------
    // The file chooser of the page's executable: the path goes into
    // "localplugin_gamepath_edit"; false when cancelled.
    bool ChooseGameExe();
    // "local_plugin_opt" selected: the page's remembered executable, listed
    // unless the page shows it already.
    void RestoreLocalPluginGame();
    // A click on a control of the page: nullopt when it is none of the page's;
    // false when the route ended early (a box, a cancelled chooser).
    std::optional<bool> OnLocalPluginClick(CControlUI* sender);
    // Posted by ThreadLocalPluginList with the add-ons it found.
    void OnLocalPluginCatalog(std::unique_ptr<PluginEntry> request, std::unique_ptr<std::map<std::wstring, PluginEntry>> found);
    void FillLocalPluginList();
    void OnLocalPluginIconsCached(std::unique_ptr<PluginEntry> entry, std::unique_ptr<std::wstring> key);
    // Removes the add-ons' rows and moves their folders to the Trash: the
    // rows at once, the folders on a worker, which posts what it did.
    void DeleteLocalPlugin(CContainerUI* list, const std::vector<CControlUI*>& rows);
    void OnLocalPluginsDeleted(std::unique_ptr<install::DeleteResult> result, intptr_t);

    // ---- Local add-on tasks (ui/MainWndLocalPluginTasks.cpp) ------------------
    // Queue a copy of the entry for its check or its update unless one with
    // its item key waits there already; false when it was not queued.
    bool EnqueueCheckTask(const PluginEntry& task);
    bool EnqueueUpdateTask(const PluginEntry& task);
    // "检查全部" and "全部更新": every add-on of the page, in key order.
    void CheckAllLocalPlugins();
    void UpdateAllLocalPlugins();
    void UpdateLocalPlugin(CControlUI* button);
    void CheckLocalPluginUpdate(CControlUI* button);
    // "重装插件": the row's add-on installed again whatever its version.
    void StartLocalPluginUpdate(CControlUI* row);
    // Posted by the queues and installs (install/LocalPluginPosts.h).
    void OnLocalPluginLatest(std::unique_ptr<PluginEntry> entry, std::wstring key);
    void OnLocalPluginDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnLocalPluginVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnLocalPluginUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnLocalPluginWaitVerify(std::unique_ptr<PluginEntry> entry);
    void OnLocalPluginWaitUnzip(std::unique_ptr<PluginEntry> entry);
    void OnLocalPluginDownloadFailed(std::unique_ptr<PluginEntry> entry, std::wstring message);
    void OnLocalPluginDownloadRefused(std::unique_ptr<PluginEntry> entry, std::wstring message);
    void OnLocalPluginVerifyFailed(std::unique_ptr<PluginEntry> entry, std::wstring message);
    void OnLocalPluginUnzipFailed(std::unique_ptr<PluginEntry> entry, std::wstring message);
    void OnLocalPluginInstalled(std::unique_ptr<PluginEntry> entry);
    void OnLocalPluginInstallUndone(std::unique_ptr<PluginEntry> entry);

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
    void OnInstallReported(std::unique_ptr<Utf8Text> channel, intptr_t);
    void OnInstallReportFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnVersionChecked(intptr_t kind, std::unique_ptr<std::string> description);
    void OnCheckVersionFailed(intptr_t, std::unique_ptr<std::wstring> text);
    void OnConfigLoaded(intptr_t, intptr_t);
    void OnConfigFailed(intptr_t, std::unique_ptr<std::wstring> text);
    // Runs the login window modally (hidden until it needs the user). Signed
    // in: the user buttons show. Closed without a login: the program quits.
    void ShowLogin();
    // Posted by the login window after every successful login.
    void LoadHomeLists(intptr_t value, intptr_t);

    // ---- Sessions (ui/MainWndSession.cpp) ------------------------------------
    // A failure of a download-link request: shows the text; a session code
    // (10011 to 10014, 10016) then signs the user out.
    void OnServerError(intptr_t code, std::unique_ptr<std::wstring> text);
    // The forced sign-out: transfers stopped, saved login forgotten, the
    // login window again. Runs once however many answers ask for it.
    void OnSessionExpired(intptr_t, intptr_t);
    // The sign-out the user confirmed in the logout window.
    void Logout();
    // The user menu's entries.
    void OpenLogout();
    void OpenSetPassword();

    // ---- Plugin downloads (ui/MainWndPluginDownload.cpp, MainWndPluginRows.cpp,
    //      MainWndDownloadRows.cpp) -----------------------------------------------
    // A click on a plugin row's install button: sign-in, payment, folders,
    // checks and the record, then the download worker (or the pack window).
    void StartPluginDownload(CControlUI* button);
    // Posted by the start for a one-click pack: heap PluginInfo, heap
    // std::wstring (the install folder, not used).
    void ShowOneKeyPluginWnd(std::unique_ptr<PluginInfo> info, std::unique_ptr<std::wstring> folder);
    // The cancel buttons of the three catalogue lists (also the sign-out's
    // reset of every row).
    void CancelPluginDownload(CControlUI* button);
    void CancelGameDownload(CControlUI* button);
    void CancelAcceleratorDownload(CControlUI* button);
    // Every download row of the three lists back to its idle look.
    void ResetDownloadRows();
    // Posted by the plugin worker and its progress callbacks
    // (install/ThreadDownloadPlugin.h); rows are found by plugin id.
    void OnPluginDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnPluginVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnPluginUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnPluginWaitVerify(std::wstring pluginId);
    void OnPluginWaitUnzip(std::unique_ptr<PluginInfo> info);
    void OnPluginDownloadFailed(std::unique_ptr<PluginInfo> info, std::wstring message);
    void OnPluginDownloadRefused(std::unique_ptr<PluginInfo> info, std::wstring message);
    void OnPluginVerifyFailed(std::unique_ptr<PluginInfo> info, std::wstring message);
    void OnPluginUnzipFailed(std::unique_ptr<PluginInfo> info, std::wstring message);
    void OnPluginInstalled(std::unique_ptr<PluginInfo> info);
    void OnPluginInstallUndone(std::unique_ptr<PluginInfo> info);
    // Posted by ThreadDeductDownloads (api/ThreadFuncOrder.h).
    void OnDownloadsDeducted(std::unique_ptr<DownloadDeduction> deduction, intptr_t);
    void OnDeductDownloadsFailed(intptr_t, std::unique_ptr<std::wstring> text);

    // ---- Accelerators (ui/MainWndAcceleratorDownload.cpp, MainWndAcceleratorRows.cpp,
    //      MainWndAcceleratorUninstall.cpp) ------------------------------------------
    // A click on an accelerator row's download button: payment, a link, the
    // folders (type 4) or the cache's room, then the download worker.
    void StartAcceleratorDownload(CControlUI* button);
    // Posted by the accelerator worker and its progress callbacks
    // (install/ThreadDownloadAccelerator.h); rows are found by software_id.
    void OnAcceleratorDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnAcceleratorVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnAcceleratorWaitVerify(std::wstring softwareId);
    void OnAcceleratorWaitInstall(std::wstring softwareId);
    void OnAcceleratorDownloadFailed(std::unique_ptr<AcceleratorInfo> info, std::wstring message);
    void OnAcceleratorDownloadRefused(std::unique_ptr<AcceleratorInfo> info, std::wstring message);
    void OnAcceleratorVerifyFailed(std::unique_ptr<AcceleratorInfo> info, std::wstring message);
    // Type 4: the worker's installer has ended.
    void OnAcceleratorInstalled(std::unique_ptr<AcceleratorInfo> info);
    // Other types: the verified installer, which this window starts.
    void OnAcceleratorDownloaded(std::unique_ptr<AcceleratorInfo> info);
    // Posted by the waiting workers.
    void OnAcceleratorInstallerExited(std::unique_ptr<InstallerWait> wait);
    void OnAcceleratorUninstallerExited(std::unique_ptr<InstallerWait> wait);
    void OnAcceleratorKeyUninstallerExited(std::unique_ptr<InstallerWait> wait);
    // The installed row's buttons: types 1 to 3 uninstall through a copy of
    // their uninstaller; type 4 shows its folders, whose view uninstalls.
    void UninstallAccelerator(CControlUI* button);
    void ShowAcceleratorPaths(CControlUI* button);
    // A folder in the file manager, or a file's folder with the file selected
    // (the game list menu's two folder entries).
    void ShowInExplorer(std::wstring path);

    // ---- Plugin uninstall (ui/MainWndPluginUninstall.cpp) ---------------------
    // The installed plugin row's view button: its folders, then the service's
    // deletion list, the whole folder, or only the record.
    void UninstallPlugin(CControlUI* button);
    // Posted by ThreadFetchUninstallList (install/ThreadUninstall.h).
    void ConfirmDeletePluginFiles(std::unique_ptr<PluginUninstallFiles> files, intptr_t);
    void ConfirmDeletePluginFolder(std::unique_ptr<PluginUninstallDir> dir, intptr_t);
    void OnPluginNothingDeleted(std::unique_ptr<PluginUninstallDir> dir, std::unique_ptr<std::wstring> text);
    // Posted by the deletion workers (and queued for "我已卸载"): what stayed,
    // the plugin's record and rows, then the offer to undo.
    void OnPluginFilesDeleted(std::unique_ptr<install::DeleteResult> result, intptr_t);
    void OnPluginFolderDeleted(std::unique_ptr<install::DeleteResult> result, intptr_t);
    // What the Trash could not take, deleted for good after one question.
    // Declined: the player kept it, and what went to the Trash is back too,
    // so that the delete changed nothing.
    enum class DeleteEnd { Done, Failed, Declined };
    DeleteEnd FinishTrashDelete(const install::TrashOutcome& outcome, const std::wstring& title);
    // Says what went to the Trash and offers to undo exactly that.
    install::Undo OfferTrashUndo(const install::TrashOutcome& outcome, const std::wstring& title);
    // A worker's question (install/WorkerQuestion.h), as a box over the window.
    void AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question);

    // ---- Games (ui/MainWndGameDownload.cpp, MainWndGameRows.cpp,
    //      MainWndGameUninstall.cpp, MainWndGameTool.cpp) ------------------------
    // A click on a game row's download button: sign-in, payment, the
    // launcher a game needs, folders, checks and the record, then the worker.
    void StartGameDownload(CControlUI* button);
    // Posted by the game and launcher workers (install/ThreadDownloadGame.h);
    // rows are found by game id.
    void OnGameDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnGameVerifyProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnGameUnzipProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnGameWaitVerify(std::wstring gameId);
    void OnGameWaitUnzip(std::unique_ptr<GameInfo> info);
    void OnGameDownloadFailed(std::unique_ptr<GameInfo> info, std::wstring message);
    void OnGameDownloadRefused(std::unique_ptr<GameInfo> info, std::wstring message);
    void OnGameVerifyFailed(std::unique_ptr<GameInfo> info, std::wstring message);
    void OnGameUnzipFailed(std::unique_ptr<GameInfo> info, std::wstring message);
    void OnGameInstalled(std::unique_ptr<GameInfo> info);
    void OnGameInstallUndone(std::unique_ptr<GameInfo> info);
    void OnNexonLauncherInstalled(std::unique_ptr<GameInfo> info);
    void OnReflectionLauncherInstalled(std::unique_ptr<GameInfo> info);
    // The record "installed", the launchers' files or the desktop entry, and
    // the balloon of an installed game.
    void ApplyGameFixups(std::unique_ptr<GameInfo> game);
    // A row's "查看" or its menu's "我要卸载".
    void UninstallGame(CControlUI* button);
    // Posted by ThreadDeleteFolder with what its delete did.
    void OnGameFolderDeleted(std::unique_ptr<install::DeleteResult> result, intptr_t);
    // A game folder that was not emptied.
    void OnFolderDeleteFailed(intptr_t, std::unique_ptr<std::wstring> text);
    // "plugin_helper": starts the page's game tool, or fetches it first;
    // false when a box ended the click.
    bool OpenGameTool(CControlUI* button);
    void LaunchGameTool(std::wstring path, std::wstring argument);
    // Posted by the game tool's worker (install/ThreadDownloadGameTool.h).
    void OnGameToolDownloadProgress(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);
    void OnGameToolDownloaded(std::unique_ptr<CategoryInfo> category);
    void OnGameToolDownloadFailed(std::unique_ptr<CategoryInfo> category, std::wstring message);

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
    std::shared_ptr<const std::deque<SlideInfo>> slides;
    bool addMode = false;
    // The check and update queues of the local add-ons: started with the
    // window, stopped and joined when it goes.
    install::CLocalPluginQueues localQueues;
    int homepageStyle = 0;
    bool searchMode = false;
    // Calls that failed for the network and wait for it.
    platform::NetworkRetry networkRetry;

protected:
    // The client's message box over this window (ShowMessageBox); returns 1
    // for OK, 2 for cancel, 0 when closed otherwise.
    virtual unsigned ShowBox(const std::wstring& title, const std::wstring& text, int type,
                             const std::wstring& okText, const std::wstring& cancelText);
    // The box of a failure that the network caused, modal; CloseNetworkBox
    // ends it from outside.
    virtual void ShowNetworkBox(const std::wstring& title, const std::wstring& text);
    virtual void CloseNetworkBox();
    // Runs the login window modally over this window and returns its close
    // code (1: a user is signed in).
    virtual int RunLoginWindow();
    // The payment window of a plugin, modal; its close code (1: paid) and
    // the bought downloads.
    virtual int RunPayWindow(const std::wstring& itemType, const std::wstring& itemId, int& payTimes);
    // The folder window of a plugin, modal, editing the three paths in
    // place; its close code (1: chosen).
    virtual int RunPluginPathWindow(const PluginInfo& plugin, std::wstring& downloadPath, std::wstring& installPath,
                                    std::wstring& exePath);
    // Runs the one-click pack window of a plugin modally over this window.
    virtual void RunOneKeyPluginWindow(const PluginInfo& plugin);
    // The folder window of a type-4 accelerator, modal, editing the two
    // folders in place; its close code (1: chosen).
    virtual int RunAcceleratorPathWindow(const AcceleratorInfo& item, std::wstring& downloadPath,
                                         std::wstring& installPath);
    // The folder view of an item, modal; its close code (CViewPathWnd).
    virtual int RunViewPathWindow(const std::wstring& downloadPath, const std::wstring& installPath,
                                  bool showUninstalled);

    // The folder window of a game, modal, editing the two folders in place;
    // its close code (1: chosen).
    virtual int RunGamePathWindow(const GameInfo& game, std::wstring& downloadPath, std::wstring& installPath);

    // The wait window over the home page while its tile list is still being
    // checked (CWaitWnd, wait id kWaitTile).
    virtual void RunTileWait();

    // The signs that the window is working: the spinner while a list is on
    // its way, and the moving dots of the rows that wait for an uninstaller.
    static constexpr unsigned kWaitSignTimer = 0x5157;
    static constexpr unsigned kWaitSignMs = 300;
    void OnTimer(unsigned id) override;
    void ShowWaitSigns();
    CControlUI* m_busySign = nullptr;  // owned by the layout
    unsigned m_busyTicks = 0;          // ticks in a row that found the window waiting
    unsigned m_waitTick = 0;

    void OnCreate() override;
    int OnNcHitTest(UiPoint pt) override;
    bool OnSysCommand(unsigned command) override;
    bool OnNcLButtonDblClk() override;

    bool OnKeyDown(int key, unsigned keyState) override;

private:
    void RaiseOwnedWindows();
    void OnClick(CControlUI* sender);
    void OnSelectChanged(CControlUI* sender);
    // The start buttons of game and add-on rows; false when a box ended it.
    bool StartInstalledProgram(CControlUI* button);
    static std::wstring PicturePath(const std::wstring& image);
    void HideMenusOnFocus(CControlUI* focused);
    void OpenServicePage();
    void OpenServerPopup(CControlUI* sender);
    void StartStartupChain();
    // The avatar buttons that open the account menu exist only for a
    // signed-in user ("login_btn", where a skin has one, the other way round).
    void ShowAccountButtons(bool signedIn);
    void ClearSession();

    // The slides' turn is over: the categories follow, from the request made
    // ahead for this login when there is one, else asked for now.
    void LoadHomeCategories(intptr_t value);
    // Hands on, in the order of the logins, every outcome whose turn came.
    void HandOnDueCategories();
    // Whether the check found the tile's picture in the cache (or the tile
    // has no picture that a fetch could bring).
    static bool HasCachedTilePicture(const CategoryInfo& category);
    // The tile view is on show (the label view hides it).
    bool TilesShown() const;
    // Posted: the wait window while the tile list is busy, unless one is open.
    void WaitForTiles(intptr_t, intptr_t);
    // Home page and game page helpers.
    void AddCategoryTile(CContainerUI* tiles, const CategoryInfo* category);
    void SetTileImage(const CategoryInfo* category);
    void ShowNoticeAndCommunity(const CategoryInfo& category);
    // Steps of a game page shared by its three ways in.
    void SelectGamePageTabs();
    void SetPageCategory(const CategoryInfo& category);
    void SetPageQueries(const GameListQuery& query);
    // asker: what asked for the page (0: the program); ownGame: one of the
    // user's games, with its own default logo.
    void StartPageRequests(const CategoryInfo& category, intptr_t asker, bool ownGame);
    void ShowPagePictures(const CategoryInfo& category);
    bool IsOpenPage(const std::wstring& categoryId) const;
    // The row of an add-on's details: in the plugin list by id, in the local
    // add-on list by its item key.
    std::wstring LocalPluginKey(const std::wstring& pluginId) const;
    CContainerUI* FindPluginRow(const PluginDetailsQuery& request, const std::wstring& pluginId);
    // Local add-on page helpers.
    std::wstring LocalPluginPageKey() const;
    // The page's executable when it is a World of Warcraft one; else a box, and "".
    std::wstring CheckedLocalPluginGame();
    void StartLocalPluginList(const std::wstring& exe);
    void FilterLocalPlugins();
    // The row of the list whose menu button this is (null once it is gone).
    CControlUI* LocalPluginRowOfButton(const CControlUI* button) const;
    CContainerUI* LocalPluginRow(const std::wstring& key);
    void MarkLocalPluginQueued(const PluginEntry& entry);
    void ShowLocalPluginProgress(std::unique_ptr<DownloadProgress> record, const wchar_t* phase, bool twoBlanks,
                                 uint32_t speed);
    // Shows the state on the posted entry's row; the entry, taken over.
    PluginEntry ShowLocalPluginState(std::unique_ptr<PluginEntry> entry, const wchar_t* state);
    // A row's pop-up menu: its entries remember the row's button.
    void ShowRowMenu(const wchar_t* menuName, CControlUI* button);
    // The sidebars' entries of one of the user's games.
    void AddOwnerGameEntries(const CategoryInfo* record, int index, bool withImages);
    // Empties both sidebars but for their add buttons (a change of user).
    void ClearOwnerGames();
    // In the wide sidebar already, or on its way there.
    bool IsOwnerGame(const std::wstring& categoryId) const;
    void StartAddOwnerGame(const CategoryInfo& category);

    // Tags of the open game page's controls, owned here so that none
    // outlives the window: "game_child_page_tab", "search_lable_game_btn",
    // "plugin_helper" and "game_ads_btn".
    std::unique_ptr<CategoryInfo> m_pageCategory;
    std::unique_ptr<GameListQuery> m_searchQuery;
    std::unique_ptr<GameListQuery> m_helperQuery;
    std::unique_ptr<CategoryDetails> m_adsDetails;
    unsigned m_slideIndex = 0;  // one counter across pages
    bool m_tileWaitOpen = false;
    bool m_tileWaitQueued = false;  // WaitForTiles is posted and has not run yet
    // The category requests made ahead, oldest login first: due once the
    // login's slides had their turn, handed on once due and answered.
    struct CategoryFetchState {
        intptr_t serial = 0;
        intptr_t request = 0;
        bool due = false;
        bool answered = false;
        std::unique_ptr<threadfunc::CategoryOutcome> outcome;
    };
    std::deque<CategoryFetchState> m_categoryFetches;
    intptr_t m_lastCategoryFetch = 0;
    // Games added one by one since the last my-games answer; the sidebar
    // entries carry them as tags.
    std::vector<std::unique_ptr<CategoryInfo>> m_addedOwnerGames;
    std::set<std::wstring> m_addingOwnerGames;  // category ids of adds in flight

    // The newest download task of each plugin id: its thread id, and whether
    // the user cancelled it (a cancelled task may still be winding down).
    struct PluginTask {
        uint32_t threadId = 0;
        bool cancelled = false;
    };
    std::map<std::wstring, PluginTask> m_pluginTasks;
    // The same for games and accelerators, by game_id and software_id.
    std::map<std::wstring, PluginTask> m_gameTasks;
    std::map<std::wstring, PluginTask> m_acceleratorTasks;
    // True when the task of id in tasks still runs (a second one would write
    // the same files): its row shows it again, or, when the user cancelled it
    // and it still winds down, a box titled name says so.
    bool ShowRunningTask(const std::map<std::wstring, PluginTask>& tasks, const std::wstring& id,
                         const std::wstring& name, CContainerUI* row, const rows::DownloadChildren& at);
    // The plugin row of an id in "plugin_list", or null.
    CContainerUI* FindPluginListRow(const std::wstring& pluginId);
    // Checks the chosen folders and asks about an occupied download folder;
    // false when the start stops.
    bool CheckPluginFolders(const PluginInfo& plugin, std::wstring& downloadPath, std::wstring& installPath);
    // The box of a failed or refused download, by the session's region: the
    // message, or netDiskText for an overseas user; none for an empty message.
    void ShowDownloadFailureBox(const std::wstring& title, const std::wstring& text,
                                const wchar_t* netDiskText = L"下载失败，请从网盘下载");
    // Opens the web address of an item that is only a link.
    static void OpenItemLink(const std::string& fileUrl);
    // The accelerator row of an id in "jiasuqi_list", or null.
    CContainerUI* FindAcceleratorRow(const std::wstring& softwareId);
    // The end of an installer run: the row installed, or downloadable again
    // with a box saying why; true when detected.
    bool ShowAcceleratorInstallResult(const AcceleratorInfo& item, bool detected,
                                      const std::wstring& notDetectedText = L"未检测到安装成功");
    // The row of a downloaded accelerator whose installer is about to run.
    void ShowAcceleratorWaitingInstall(const std::wstring& softwareId);
    // An installed accelerator's row once it is removed.
    void ShowAcceleratorRemoved(const AcceleratorInfo& item);
    // The plugin's record and rows after an uninstall of its folder; with
    // allRows every row installed into that folder, else only its own.
    void MarkPluginRowsUninstalled(const PluginInfo& plugin, bool allRows);
    // What follows a plugin's delete: what stayed, the record and rows, the
    // offer to undo.
    void FinishPluginDelete(const install::DeleteResult& result, bool allRows);
    // The package file of a plugin in its download folder ("" when unsafe).
    static std::wstring PluginPackagePath(const PluginInfo& plugin);

    // Game rows: the row of a game id in "game_list", or null; a game's
    // worker started with its row waiting; a game that is only a link opened.
    CContainerUI* FindGameRow(const std::wstring& gameId);
    void StartGameWorker(const GameInfo& game);
    void OpenGameLink(const GameInfo& game);
    void OnLauncherInstalled(std::unique_ptr<GameInfo> info, bool nexon);

    // The row handlers of the three catalogue lists, by the list kind of a
    // task (install::kKindGame, kKindPlugin, kKindAccelerator): the Parts'
    // handlers of each list forward to them.
    // The list's row of an item id, or null.
    CContainerUI* DownloadRow(int kind, const std::wstring& id);
    std::map<std::wstring, PluginTask>& DownloadTasks(int kind);
    // A progress post: the phase's percentage format ("已下载%.1f%%", ...).
    void ShowTaskPhase(int kind, std::unique_ptr<DownloadProgress> record, uint32_t speedKb,
                       const wchar_t* percentFormat);
    // A wait before the next phase, unless the user cancelled the task.
    void ShowTaskWaiting(int kind, const std::wstring& id, const wchar_t* text);
    // A failed task's row; false when the item is missing.
    bool ShowTaskFailed(int kind, const DownloadItem* item, const std::wstring& id, const wchar_t* statusText);
    // A failed or refused transfer: the row and the failure box.
    void OnTaskDownloadFailed(int kind, const DownloadItem* item, const std::wstring& id, const std::wstring& message);
    // A paid item without downloads left: the payment window, whose bought
    // downloads go into item and the row's record; false when not paid.
    bool PayForDownload(int kind, DownloadItem& item, const std::wstring& id);
    // The deduction of a paid download once its item is installed ("1"
    // plugin, "2" game, "3" accelerator).
    void DeductDownload(std::unique_ptr<DownloadDeduction> deduction);

    platform::ShowRequestListener m_showListener;
    CWindowWnd* m_networkBox = nullptr;  // ShowNetworkBox's box while it is up
    bool m_networkBoxOpen = false;
    std::set<std::string> m_networkFailuresSaid;  // keys of RetryWhenOnline
    std::map<std::string, std::function<void()>> m_askedLists;  // AskList's requests by key
    bool m_quitting = false;
    bool m_loginOpen = false;       // ShowLogin's window is up
    bool m_signOutQueued = false;   // OnServerError posted OnSessionExpired
    bool m_signingOut = false;      // OnSessionExpired is running
    unsigned m_signOuts = 0;        // sessions ended so far
};

// The one main window while it exists (set by its constructor, cleared by its
// destructor).
extern CMainWnd* g_MainWnd;
