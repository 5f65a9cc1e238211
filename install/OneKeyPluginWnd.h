#pragma once
// The one-click pack window: a pack's details, pictures and update text,
// and the panel that installs the parts the user chooses (add-ons, textures,
// fonts, the settings of chosen accounts) into the game recorded for the
// pack, showing each part's state as the install worker goes.
//
// The main window opens it modally for a plugin whose install_type is "3",
// once its start recorded the game executable:
//
//     COneKeyPluginWnd wnd(info, COneKeyPluginWnd::LinksTo<CMainWnd>());
//     wnd.Create(this, L"Quelora", 0x16C00000);
//     wnd.ShowModal();
//
// The window's workers (the pack's details and pictures, its manifest, its
// install) post to the one live window of this class; its destructor ends
// them. A pack without a recorded game (or one without an AddOns folder)
// is not installed: the install click says so and writes nothing.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/ThreadFuncCatalog.h"
#include "api/ThreadFuncImages.h"
#include "core/MsgDispatch.h"
#include "core/Records.h"
#include "core/WindowMultiThreadManager.h"
#include "install/OneKeyInstall.h"
#include "uikit/DialogFrame.h"

class CListUI;

class COneKeyPluginWnd : public CDialogFrame, public IDialogBuilderCallback, public CMsgDispatch<COneKeyPluginWnd> {
public:
    static constexpr unsigned kMenuTimer = 4201;
    static constexpr unsigned kMenuCheckMs = 600;

    // What the window needs of the main window class: the workers of the
    // pack's details and pictures (whose failures the main window shows) and
    // the post that tells it a pack was installed.
    struct Links {
        CWindowMultiThreadManager::ThreadFunc details = nullptr;
        CWindowMultiThreadManager::ThreadFunc pictures = nullptr;
        void (*installed)(const PluginInfo& pack) = nullptr;
    };
    template <class MainWnd>
    static Links LinksTo() {
        return {&ThreadGetGamesPluginsDetails<MainWnd, COneKeyPluginWnd>,
                &ThreadCachePluginDetailsImages<MainWnd, COneKeyPluginWnd>, &PostInstalled<MainWnd>};
    }

    COneKeyPluginWnd(const PluginInfo& plugin, Links links);
    ~COneKeyPluginWnd() override;

    std::wstring GetWindowClassName() const override { return L"COneKeyPluginWnd"; }
    CControlUI* CreateControl(const std::wstring&) override { return nullptr; }

    // Worker results.
    void OnPluginDetailsLoaded(std::unique_ptr<PluginDetailsQuery> query, std::unique_ptr<std::string> text);
    void OnDetailImagesReady(std::unique_ptr<PluginDetailsEx> details, intptr_t);
    void OnPackageManifest(std::unique_ptr<OneKeyPack> pack, intptr_t);
    void OnPackageManifestFailed(intptr_t, std::unique_ptr<std::wstring> message);
    // An account's check box changed (queued by its click).
    void OnWtfAccountToggled(CControlUI* option);
    // The part states of the install worker, and its end.
    void OnPluginDownloaded(intptr_t, intptr_t);
    void OnPluginDownloadFailed(intptr_t, intptr_t);
    void OnPluginInstalled(intptr_t, intptr_t);
    void OnPluginInstallFailed(intptr_t, intptr_t);
    void OnMaterialDownloaded(intptr_t, intptr_t);
    void OnMaterialDownloadFailed(intptr_t, intptr_t);
    void OnMaterialInstalled(intptr_t, intptr_t);
    void OnMaterialInstallFailed(intptr_t, intptr_t);
    void OnFontDownloaded(intptr_t, intptr_t);
    void OnFontDownloadFailed(intptr_t, intptr_t);
    void OnFontInstalled(intptr_t, intptr_t);
    void OnFontInstallFailed(intptr_t, intptr_t);
    void OnWtfDownloaded(intptr_t, intptr_t);
    void OnWtfDownloadFailed(intptr_t, intptr_t);
    void OnWtfInstalled(intptr_t, intptr_t);
    void OnWtfInstallFailed(intptr_t, intptr_t);
    // The install ended; cleared: what "clear first" moved to the Trash.
    void OnInstallDone(std::unique_ptr<install::TrashOutcome> cleared, intptr_t);

    // Sizes the hover list for its rows and places it below the hovered
    // icon (rectangle in window coordinates), to its left or above it where
    // it would leave the window or the screen.
    void ShowMenuAt(const UiRect& icon, CListUI* list);

    // The install click: the parts chosen, clearing set from each switch,
    // and the install worker started.
    void StartInstall();

    const OneKeyPack& Pack() const { return m_pack; }
    const std::set<std::wstring>& CheckedAccounts() const { return m_checkedAccounts; }

protected:
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    void OnNotify(TNotifyUI& msg) override;
    bool OnDialogKey(int key, unsigned keyState) override;

private:
    template <class MainWnd>
    static void PostInstalled(const PluginInfo& pack) {
        PostCall<MainWnd>(&MainWnd::OnPluginInstalled, std::make_unique<PluginInfo>(pack));
    }
    static void ThreadFetchPackageManifest(intptr_t plugin /* PluginInfo* */);
    static void ThreadOneKeyInstall(intptr_t job /* InstallJob* */);
    struct InstallJob;

    // The hover list of an icon, and its close check.
    void ShowBigPicture(const std::wstring& path);
    void ShowHoverList(CControlUI* icon);
    void CheckHoverList(CControlUI* list);
    void OpenHoverListByKeys(CControlUI* icon);
    void WatchHover(CControlUI* icon);
    void SetText(const wchar_t* name, const std::wstring& text);
    void ShowCount(const wchar_t* name, const wchar_t* format, size_t count);
    bool IsChosen(const wchar_t* option);
    CControlUI* Control(const wchar_t* name) { return m_pm.FindControl(name); }

    PluginInfo m_plugin;
    OneKeyPack m_pack;
    std::set<std::wstring> m_checkedAccounts;
    std::vector<std::wstring> m_accounts;
    Links m_links;
    CControlUI* m_hoverIcon = nullptr;  // the icon whose "mouseenter" was sent last
    CWindowMultiThreadManager m_threads;
};
