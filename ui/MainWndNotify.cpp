// The main window's front door on the UI thread: what each notification of a
// control of "main.xml" leads to, and the Enter key in the search boxes.
#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/AcceleratorDetection.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/MenuKeys.h"
#include "uikit/ViewImageWnd.h"
#include "uikit/Button.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

// Routes what the user does in the window by control name: Notify sorts by event type, and OnClick
// walks a chain of names that ends in OnLocalPluginClick for the local add-on page. Rows and
// buttons carry their records as tags, and ShowRowMenu tags menu items with the button that opened
// the menu, so a menu command can get back to its row. Clicks carried to the end of OnClick also
// set add mode, while those that stop early return before that. Changing tabs swaps the page
// together with its refresh and search controls.
constexpr unsigned kSlideTimer = 4200;
constexpr int kEnter = 13;

// The narrow navigation bar's buttons, which the mouse never presses (the
// wide bar opens over them as it comes), do what their places in the wide
// bar do when the keyboard presses them.
std::wstring WideBarName(const std::wstring& name) {
    // Translating the name lets OnClick keep a single route per action. The sender stays the
    // narrow button, which works for the user's games because AddOwnerGameEntries tags the narrow
    // and the wide entry with the same record.
    static const std::pair<const wchar_t*, const wchar_t*> kNarrowToWide[] = {
        {L"all_game_btn", L"all_game_btn_exp"}, {L"all_app_btn", L"all_apps_btn"}, {L"add_btn", L"add_my_game"},
        {L"user_game_category_btn", L"mygamelist_btn"}, {L"user_btn", L"expand_user_btn"}};
    for (const auto& [narrow, wide] : kNarrowToWide)
        if (name == narrow) return wide;
    return name;
}

} // namespace

void CMainWnd::Notify(TNotifyUI& msg) {
    const std::wstring& type = msg.sType;
    CControlUI* sender = msg.pSender;
    // Empty without a sender, so a branch that matches a name, such as "search_key", may use the
    // sender without testing it again.
    const std::wstring name = sender ? sender->GetName() : std::wstring();
    if (type == L"windowinit") {
        InitWindow();
    } else if (type == L"click" && sender) {
        OnClick(sender);
    } else if (type == L"setfocus") {
        HideMenusOnFocus(sender);
    } else if (type == L"selectchanged" && sender) {
        OnSelectChanged(sender);
    } else if (type == L"itemselect") {
        if (name == L"game_download_sort") SortGames();
        else if (name == L"plugin_download_sort") SortPlugins();
    } else if (type == L"mouseenter" && name == L"small_nav_layout") {
        // Entering is watched on the narrow bar and leaving on the wide one, because the wide bar
        // covers the narrow one once it is open.
        if (CControlUI* wide = m_pm.FindControl(L"expand_nav_layout")) wide->SetVisible(true);
    } else if (type == L"mouseleave" && name == L"expand_nav_layout") {
        if (CControlUI* wide = m_pm.FindControl(L"expand_nav_layout")) wide->SetVisible(false);
    } else if (type == L"textchanged" && name == L"search_key") {
        // Only clearing the box acts at once and brings the categories back; a typed text waits
        // for Enter or the search button.
        if (sender->GetText().empty()) FlushCategories();
    } else if (type == L"itemclick") {
        if (name == L"game_item") ShowGameDetails(sender);
        else if (name == L"plugin_item") ShowPluginDetails(sender);
        else if (name == L"localplugin_item") ShowLocalPluginDetails(sender);
    } else if (type == L"timer" && name == L"game_ads_btn" && msg.wParam == kSlideTimer) {
        ShowNextSlide();
    }
}

// An open menu gets the key first, so Enter there does not also start a search. True means the key
// was used; Enter in a control not named below is left to others.
bool CMainWnd::OnKeyDown(int key, unsigned) {
    if (menukeys::OnKey(m_pm, key)) return true;
    CControlUI* focus = m_pm.GetFocus();
    if (key != kEnter || !focus) return false;
    const std::wstring& name = focus->GetName();
    // The two searches after this one take the control of a click, so Enter hands them their
    // search button as if it had been pressed.
    if (name == L"search_key") SearchCategories();
    else if (name == L"search_plugin_key") SearchPlugins(m_pm.FindControl(L"search_plugin_btn"));
    else if (name == L"search_game_key") SearchGames(m_pm.FindControl(L"search_lable_game_btn"));
    else return false;
    return true;
}

void CMainWnd::OnClick(CControlUI* sender) {
    // The sender may be gone once a route has run a modal window.
    const std::wstring name = WideBarName(sender->GetName());
    // For controls that may come without a link: empty user data makes the click do nothing.
    const auto openLink = [&] {
        if (!sender->GetUserData().empty()) g_Data.OpenUrlWithToken(sender->GetUserData());
    };
    if (name == L"close_btn") {
        OnCloseRequest();
    } else if (name == L"min_btn") {
        Minimize();
    } else if (name == L"expand_user_btn") {
        // The name is filled in on each opening, so it follows a change of user.
        if (CControlUI* user = m_pm.FindControl(L"username")) user->SetText(Utf8ToWide(g_Data.GetUserName()));
        if (CControlUI* menu = m_pm.FindControl(L"user_menu")) {
            menu->SetVisible(true);
            menukeys::Opened(m_pm, menu);
        }
    } else if (name == L"usermenu_setpsd" || name == L"usermenu_logout") {
        // The menu is closed before the next window opens, or it would stay on screen behind it.
        if (CControlUI* menu = m_pm.FindControl(L"user_menu")) menu->SetVisible(false);
        if (name == L"usermenu_setpsd") OpenSetPassword();
        else OpenLogout();
    } else if (name == L"service_btn" || name == L"call_server" || name == L"respbug_btn") {
        OpenServicePage();
    } else if (name == L"game_category_btn") {
        OpenCategoryTile(sender);
    } else if (name == L"gamelabel_category_btn") {
        OpenLabelCategory(sender);
    } else if (name == L"mygamelist_btn") {
        OpenOwnerGamePage(sender);
    } else if (name == L"add_game_category_btn") {
        // The add button lies inside the tile, and the tile holds the record as its tag; without
        // either the click has no effect beyond ending add mode.
        auto* tile = dynamic_cast<CContainerUI*>(sender->GetParent());
        const auto* record = tile ? TagAs<const CategoryInfo>(tile) : nullptr;
        if (record) {
            // Copied because opening the page and the wait inside AddOwnerGame come before the
            // record's last use, and the tile's record may be released in between.
            const CategoryInfo category = *record;
            // Passes the tile's own button, so the page opens just as by a click on the tile.
            OpenCategoryTile(tile->FindSubControl(L"game_category_btn"));
            AddOwnerGame(category);
        }
    } else if (name == L"all_game_btn_exp") {
        OnAllGames(sender);
    } else if (name == L"add_my_game") {
        OnAddMyGame(sender);
    } else if (name == L"all_apps_btn") {
        ShowAppsPage();
    } else if (name == L"search_game_btn") {
        SearchCategories();
    } else if (name == L"mysvr_ads_btn" || name == L"mysvr_btn") {
        OpenServerPopup(sender);
    } else if (name == L"game_ads_btn" || name == L"articles_btn" || name == L"notice_opt" ||
               name == L"jiasuqi_golink_btn" || name == L"bbs_enter_btn") {
        openLink();
    } else if (name == L"golink_btn_1" || name == L"golink_btn_2" || name == L"golink_btn_3") {
        g_Data.OpenUrlWithToken(sender->GetUserData());
    } else if (name == L"plugin_category_btn") {
        QueryPluginsByLabel(sender);
    } else if (name == L"search_plugin_btn") {
        SearchPlugins(sender);
    } else if (name == L"flush_plugin_btn") {
        auto* labels = FindAs<CContainerUI>(L"plugin_category_list");
        // Refreshing means querying the first label again, whichever label was chosen before;
        // without the label list the query gets null.
        QueryPluginsByLabel(labels ? labels->GetItemAt(0) : nullptr);
    } else if (name == L"game_lable_btn") {
        QueryGamesByLabel(sender);
    } else if (name == L"search_lable_game_btn") {
        SearchGames(sender);
    } else if (name == L"flush_game_btn") {
        auto* labels = FindAs<CContainerUI>(L"game_category_list");
        QueryGamesByLabel(labels ? labels->GetItemAt(0) : nullptr);
    } else if (name == L"flush_jiasuqi_btn") {
        FlushAccelerators();
    } else if (name == L"flush_home_btn") {
        FlushCategories();
    } else if (name == L"game_startexedrop_btn") {
        ShowRowMenu(L"game_list_menu", sender);
    } else if (name == L"plugin_download_btn") {
        StartPluginDownload(sender);
    } else if (name == L"plugin_canceldownload_btn") {
        CancelPluginDownload(sender);
    } else if (name == L"game_canceldownload_btn") {
        CancelGameDownload(sender);
    } else if (name == L"jiasuqi_canceldownload_btn") {
        CancelAcceleratorDownload(sender);
    } else if (name == L"plugin_unintall_btn") {
        UninstallPlugin(sender);
    } else if (name == L"jiasuqi_download_btn") {
        StartAcceleratorDownload(sender);
    } else if (name == L"jiasuqi_unintall_btn") {
        UninstallAccelerator(sender);
    } else if (name == L"jiasuqi_look_btn") {
        ShowAcceleratorPaths(sender);
    } else if (name == L"game_download_btn") {
        StartGameDownload(sender);
    } else if (name == L"game_unintall_btn") {
        UninstallGame(sender);
    } else if (name == L"open_dldir_gamelistmenu" || name == L"open_insdir_gamelistmenu" ||
               name == L"unins_gamelistmenu") {
        if (CControlUI* menu = m_pm.FindControl(L"game_list_menu")) menu->SetVisible(false);
        // The tag is the arrow button ShowRowMenu stored when the menu opened. Its parent is the
        // game's row, and the row's tag is the GameInfo, so each step is tested before the next.
        auto* arrow = TagAs<CControlUI>(sender);
        const auto* game = arrow && arrow->GetParent() ? TagAs<const GameInfo>(arrow->GetParent())
                                                       : nullptr;
        const int id = game ? jsonread::AtoiText(game->game_id) : 0;
        // UninstallGame receives the arrow, not the menu item, because it expects a button within
        // the row, as with "game_unintall_btn".
        if (game && name == L"unins_gamelistmenu")
            UninstallGame(arrow);
        else if (game && name == L"open_dldir_gamelistmenu")
            ShowInExplorer(install::GetGameDownloadPath(id) + GetFileNamePart(Utf8ToWide(game->file_url)));
        else if (game)
            ShowInExplorer(install::GetGameInstallPath(id));
    } else if (name == L"plugin_helper") {
        if (!OpenGameTool(sender)) return;
    } else if (name == L"game_startexe_btn" || name == L"plugin_startexe_btn") {
        // False comes from a start given up before it was tried, and returning here then keeps add
        // mode as it was.
        if (!StartInstalledProgram(sender)) return;
    } else if (name == L"plugin_pic_ctrl") {
        if (auto* picture = dynamic_cast<CButtonUI*>(sender)) {
            // The path is taken from the button before the modal viewer runs, since the button may
            // not outlive it.
            CViewImageWnd viewer(PicturePath(picture->GetNormalImage()));
            viewer.Create(nullptr, L"Quelora", 0x10CF0000);
            viewer.ShowModal();
        }
    } else if (name == L"switch_gamelable_btn") {
        // The next view follows from what is visible now, not from a stored flag: visible tiles
        // give style 0, hidden or absent ones give 1. Caption, view and saved setting then all use
        // this one value.
        CControlUI* tiles = m_pm.FindControl(L"all_game_tilelayout");
        int style = tiles && tiles->IsVisible() ? 0 : 1;
        sender->SetText(style == 0 ? L"切换原版页面" : L"切换新版页面");
        ShowHomeView(style);
        WriteHomepageStyle(style);
    } else if (name == L"local_plugin_checkall_btn") {
        // The option takes its new state after this notification.
        PostMsg(&CMainWnd::SyncLocalPluginChecks, 0, 0);
    } else if (const std::optional<bool> routed = OnLocalPluginClick(sender); routed && !*routed) {
        return;  // ended early: add mode stays as it was
    }
    // Any other click that gets here ends add mode, including names no route knows. The translated
    // name is compared, so the narrow "add_btn" turns it on as well.
    SetAddMode(name == L"add_my_game");
}

// A picture strip's button names its cached file as an image description.
std::wstring CMainWnd::PicturePath(const std::wstring& image) {
    // Either quote character may surround the file name, so both prefixes are tried, and only at
    // the very start of the text.
    for (const wchar_t* quote : {L"file='", L"file=\""}) {
        const std::wstring start = quote;
        // Drops the prefix and the closing quote, which must be the last character. For
        // file='cache/a.png' that is 18 - 6 - 1 = 11 characters, leaving cache/a.png. Text without
        // such a prefix is returned unchanged below.
        if (image.rfind(start, 0) == 0) return image.substr(start.size(), image.size() - start.size() - 1);
    }
    return image;
}

// Returns false when the record, the folder or the program file is missing, and true once a start
// was tried, even if it failed and a box gave the reason. The button's name tells whether the
// row's tag is read as a GameInfo or a PluginInfo, so name and tag type must agree.
bool CMainWnd::StartInstalledProgram(CControlUI* button) {
    CControlUI* row = button->GetParent();
    std::wstring folder, program;
    const wchar_t* missing = nullptr;
    if (button->GetName() == L"game_startexe_btn") {
        const auto* game = row ? TagAs<const GameInfo>(row) : nullptr;
        if (!game) return false;
        folder = install::GetGameInstallPath(jsonread::AtoiText(game->game_id));
        // The catalogue names the program the Windows way.
        program = folder + ReplaceAllW(game->lnk_app, L"\\", L"/");
        missing = L"安装目录下没有游戏执行文件！";
    } else {
        const auto* plugin = row ? TagAs<const PluginInfo>(row) : nullptr;
        if (!plugin) return false;
        folder = install::GetPluginInstallPath(jsonread::AtoiText(plugin->plugins_id));
        // An add-on's record is not asked for a program name; the file name in its download
        // address serves instead.
        program = folder + GetFileNamePart(Utf8ToWide(plugin->file_url));
        missing = L"安装目录下没有插件执行文件！";
    }
    // Tested before the file: with an empty folder, program would be a bare relative name and
    // could match something in the current directory.
    if (folder.empty()) {
        ShowBox(L"获取安装路径", L"安装路径为空！", 1, L"确定", L"取消");
        return false;
    }
    if (!FileExists(program)) {
        ShowBox(L"获取安装路径", missing, 1, L"确定", L"取消");
        return false;
    }
    // A Windows program runs through wine; one that cannot start says why.
    std::wstring why;
    platform::Process started = install::StartProgram(program, {}, folder, &why);
    // The process object ends with this method, so the running program is detached from it first.
    if (started.IsStarted()) started.Detach();
    else ShowBox(L"启动失败", why, 1, L"确定", L"取消");
    return true;
}

void CMainWnd::OnSelectChanged(CControlUI* sender) {
    struct TabRoute {
        const wchar_t* option;
        int page;
        const wchar_t* refresh;
        const wchar_t* search;
    };
    // One line per tab: its option, its page index in the tab layout, and the two controls that
    // belong to it. A new tab needs its line here to be switched to at all.
    const TabRoute routes[] = {{L"game_opt", 0, L"flush_game_btn", L"search_game_key"},
                               {L"plugin_opt", 1, L"flush_plugin_btn", L"search_plugin_key"},
                               {L"local_plugin_opt", 2, L"flush_localplugin_btn", L"search_localplugin_key"}};
    const TabRoute* chosen = nullptr;
    // chosen points into the routes array, which lets the loop further down recognise the chosen
    // line by comparing addresses.
    for (const TabRoute& r : routes)
        if (sender->GetName() == r.option) chosen = &r;
    // Other options report their selection here too, such as the user's games in the wide bar, and
    // must not move the tab.
    if (!chosen) return;
    if (auto* tab = FindAs<CTabLayoutUI>(L"game_child_page_tab")) tab->SelectItem(chosen->page);
    // Walks all the tabs, so the controls of the tab being left are hidden in the same pass that
    // shows the new ones.
    for (const TabRoute& r : routes)
        for (const wchar_t* control : {r.refresh, r.search})
            if (CControlUI* c = m_pm.FindControl(control)) c->SetVisible(&r == chosen);
    // The remembered game is looked up only when its tab is opened, so the other tabs start no
    // listing.
    if (chosen->page == 2) RestoreLocalPluginGame();
}

// One menu serves all the rows of its list. Each opening tags the items anew with the pressed
// button, replacing the row of the time before, and this has to happen before the menu can be
// clicked.
void CMainWnd::ShowRowMenu(const wchar_t* menuName, CControlUI* button) {
    auto* menu = FindAs<CContainerUI>(menuName);
    if (!menu) return;
    for (int i = 0; i < menu->GetCount(); ++i) SetTagTo(menu->GetItemAt(i), button);
    ShowMenuAt(button->GetPos(), menu);
}

// Closes each menu the focus has moved away from. With the focus on an item of "game_list_menu"
// that menu stays, while "user_menu" and "localplugin_list_menu" are hidden. A null focus changes
// nothing.
void CMainWnd::HideMenusOnFocus(CControlUI* focused) {
    struct MenuRule {
        const wchar_t* menu;
        const wchar_t* opener;
    };
    for (const MenuRule& rule : {MenuRule{L"user_menu", L"user_menu"},
                                 MenuRule{L"game_list_menu", L"game_startexedrop_btn"},
                                 MenuRule{L"localplugin_list_menu", L"localplugin_unintall_btn"}}) {
        CControlUI* menu = m_pm.FindControl(rule.menu);
        if (!menu || !focused) continue;
        CControlUI* parent = focused->GetParent();
        // A menu stays for its opener, for a control without a parent, and for its own direct
        // children; a control nested deeper in the menu would close it. "user_menu" names itself
        // as opener, so focus on the menu itself keeps it open.
        bool keep = focused->GetName() == rule.opener || !parent || parent == menu;
        if (!keep) menu->SetVisible(false);
    }
}

void CMainWnd::OpenServicePage() {
    std::wstring url = g_Data.GetServiceUrl();
    // Without a service address the click opens nothing.
    if (!url.empty()) g_Data.OpenUrlWithToken(url);
}
