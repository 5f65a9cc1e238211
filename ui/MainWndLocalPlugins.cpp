// The local add-on page of a game page: the World of Warcraft executable
// chosen for the page (remembered per page), the add-ons of its AddOns
// folder that the catalogue knows, one row each, and the page's own buttons:
// refresh, the name filter, the row menu and the deletion of checked rows.
// What the check and update queues and the installs post to the rows is in
// ui/MainWndLocalPluginTasks.cpp.
#include <algorithm>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "install/FileChooser.h"
#include "install/FolderHelpers.h"
#include "install/LocalPluginInstall.h"
#include "install/LocalPluginList.h"
#include "platform/Text.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/Button.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

// Lists, filters, updates and deletes a page's add-ons, with the path shown in
// "localplugin_gamepath_edit" deciding which game is meant. A click or a return to the tab sends a
// worker a request holding the page key and that path, and OnLocalPluginCatalog takes the answer
// only while both still match. The accepted map becomes localPlugins and the rows are rebuilt from
// it, each row carrying its map key as user data. Icons and deletions find their way between row
// and entry by that key, so map and rows have to be replaced together.
constexpr int kRowWidth = 841;
constexpr int kRowHeight = 78;
constexpr int kDetailLeft = 118;
constexpr int kDetailWidth = 261;
constexpr int kDetailHeight = 17;

// Child names matter as much as positions here: the icon answer, the filter, the deletion of
// checked rows and the row menu all find their control by name inside the row. oneLine is one
// variable passed by reference through all rows of a fill, so DetailTextHeight sees what an
// earlier row left in it.
void AddLocalPluginChildren(CPaintManagerUI& pm, CContainerUI* row, const PluginEntry& entry, int& oneLine) {
    using namespace rows;
    const PluginInfo& plugin = entry.plugin;
    auto* check = AddChild<COptionUI>(row, {33, 31, 44, 42}, L"localplugin_item_check");
    check->SetNormalImage(L"img/checknor.png");
    check->SetSelectedImage(L"img/checksel.png");
    check->SetAccessibleName(L"选中" + plugin.name);
    // Stays without a picture until OnLocalPluginIconsCached sets one, so the list need not wait
    // for the icons.
    AddChild<CControlUI>(row, {68, 16, 108, 56}, L"localplugin_item_ico");
    CLabelUI* name = AddLabel(row, {118, 12, 389, 32}, kWhite, 0, plugin.name, L"localplugin_item_name");
    name->SetToolTip(plugin.name);
    name->SetAttribute(L"endellipsis", L"true");
    CLabelUI* detail = AddLabel(row, {118, 32, 379, 49}, kGrey, 2, plugin.detail, L"localplugin_item_detail");
    detail->SetAttribute(L"align", L"left");
    detail->SetTextStyle(UITEXT_LEFT | UITEXT_TOP | UITEXT_WORDBREAK);
    AddLabel(row, {118, 50, 379, 67}, kGrey, 2, L"适配：" + entry.game_version, L"localplugin_item_adaptversion");
    AddLabel(row, {389, 31, 493, 48}, kGreen, 2, L"", L"localplugin_item_tipinfo")->SetAttribute(L"align", L"center");
    AddLabel(row, {503, 31, 586, 48}, kGrey, 2, entry.local_version.empty() ? L"未知版本" : entry.local_version,
             L"localplugin_item_version")
        ->SetAttribute(L"align", L"center");
    AddLabel(row, {641, 31, 710, 45}, kGrey, 2, L"", L"localplugin_item_versionlastes");
    CControlUI* progress = AddChild<CControlUI>(row, {0, 0, 0, 0}, L"localplugin_item_progressbk");
    progress->SetBkImage(L"img/process.png");
    progress->SetAttribute(L"accessible-role", L"progressbar");
    progress->SetAttribute(L"accessible-name", L"进度");
    progress->SetVisible(false);
    // Both buttons get the same rectangle, so only one may be visible at a time; the install
    // button is hidden just below and a new row starts with the check button.
    for (const auto& [buttonName, text] : {std::pair{L"localplugin_item_checkupdate", L"检查更新"},
                                           std::pair{L"localplugin_item_install", L"更新插件"}}) {
        CButtonUI* button =
            AddButton(row, {728, 24, 795, 50}, buttonName, L"img/startexe_nor.png", L"img/startexe_hot.png");
        button->SetTextColor(kWhite);
        button->SetText(text);
    }
    row->FindSubControl(L"localplugin_item_install")->SetVisible(false);
    // This button also identifies its row: ShowRowMenu tags the menu items with it and
    // LocalPluginRowOfButton turns it back into the row. Its name is also the opener
    // HideMenusOnFocus looks for.
    CButtonUI* menu = AddButton(row, {796, 24, 811, 50}, L"localplugin_unintall_btn", L"img/startexedrop_nor.png",
                                L"img/startexedrop_hot.png");
    menu->SetAccessibleName(L"更多操作");
    menu->SetOpensMenu(true);

    // The detail block below, filled and shown when the row opens.
    const int textHeight = DetailTextHeight(pm, *detail, plugin.detail, kDetailWidth, oneLine);
    // The label is 17 high (32 to 49), and only text taller than that pushes the pane down. A text
    // height of 51 gives extra 34 and a pane top of 49 + 34 + 8 = 91; a height of 17 or less gives
    // 57.
    const int extra = std::max(0, textHeight - kDetailHeight);
    AddPluginDetailPane(row, kDetailLeft, 49 + extra + 8);
}

} // namespace

// The same key files the remembered executable and marks list requests, so both stay with their
// page. It is empty while no page category is set.
std::wstring CMainWnd::LocalPluginPageKey() const { return m_pageCategory ? m_pageCategory->category_id : L""; }

// False means the chooser gave no path, and the edit then keeps its former one. The new path is
// only shown here; the caller validates it by reading it back from the edit through
// CheckedLocalPluginGame, and remembers it after that.
bool CMainWnd::ChooseGameExe() {
    const std::wstring path =
        install::ChooseExecutable(this, L"请选择魔兽世界的可执行程序", L"魔兽世界可执行程序(*.exe)");
    if (path.empty()) return false;
    if (CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit")) {
        edit->SetText(path);
        edit->SetToolTip(path);
        edit->SetEnabled(false);
    }
    return true;
}

// A path counts as a game when an AddOns folder can be derived from it. An empty result means the
// user has already seen the message box, so callers just stop.
std::wstring CMainWnd::CheckedLocalPluginGame() {
    CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit");
    const std::wstring path = edit ? edit->GetText() : L"";
    if (!install::GetAddOnsFolder(path).empty()) return path;
    ShowBox(L"文件名错误", L"请选择魔兽游戏可执行文件！", 1, L"确定", L"取消");
    return L"";
}

// The request carries page key and executable to the worker and comes back with the answer, which
// lets OnLocalPluginCatalog recognise a stale one.
void CMainWnd::StartLocalPluginList(const std::wstring& exe) {
    threads.StartThread(&ThreadLocalPluginList<CMainWnd>,
                        std::make_unique<PluginEntry>(install::LocalPluginRequest(LocalPluginPageKey(), exe)));
}

void CMainWnd::RestoreLocalPluginGame() {
    CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit");
    const std::wstring saved = install::RememberedLocalPluginGame(LocalPluginPageKey());
    // With the remembered path already on show the list is left alone, so switching tabs back and
    // forth does not start a new listing each time.
    if (!edit || saved.empty() || saved == edit->GetText()) return;
    // The edit has to show the path before the answer arrives, since OnLocalPluginCatalog drops
    // answers whose path differs from it.
    edit->SetText(saved);
    edit->SetToolTip(saved);
    StartLocalPluginList(saved);
}

// The result has three states: nullopt for a name this page does not know, false for a click that
// ended early, true for one carried through. OnClick leaves add mode untouched on false only.
std::optional<bool> CMainWnd::OnLocalPluginClick(CControlUI* sender) {
    const std::wstring name = sender->GetName();
    auto* list = FindAs<CListUI>(L"localplugin_list");
    // All three need a valid game path, even the filter; choosing merely puts the file dialog in
    // front of the same check.
    if (name == L"localplugin_choose_game_btn" || name == L"flush_localplugin_btn" ||
        name == L"search_localplugin_btn") {
        if (name == L"localplugin_choose_game_btn" && !ChooseGameExe()) return false;
        const std::wstring exe = CheckedLocalPluginGame();
        if (exe.empty()) return false;
        if (name == L"search_localplugin_btn") {
            FilterLocalPlugins();
        } else {
            StartLocalPluginList(exe);
            // Remembered only after the check has passed, so a wrong file is not offered again on
            // the next visit.
            if (name == L"localplugin_choose_game_btn") install::RememberLocalPluginGame(LocalPluginPageKey(), exe);
        }
    } else if (name == L"localplugin_unintall_btn") {
        ShowRowMenu(L"localplugin_list_menu", sender);
    } else if (name == L"reinstall_localpluginlistmenu" || name == L"uninstall_localpluginlistmenu") {
        if (CControlUI* menu = m_pm.FindControl(L"localplugin_list_menu")) menu->SetVisible(false);
        // The menu's row may have gone with a refresh while the menu was open.
        CControlUI* row = LocalPluginRowOfButton(TagAs<CControlUI>(sender));
        if (row && name == L"reinstall_localpluginlistmenu") StartLocalPluginUpdate(row);
        else if (row) DeleteLocalPlugin(list, {row});
    } else if (name == L"local_plugin_delete_sel_btn") {
        std::vector<CControlUI*> checked;
        // Rows are gathered first and removed later in DeleteLocalPlugin, so the indexes hold
        // during the walk. Without a list the count starts at -1 and the loop does not run.
        for (int i = list ? list->GetCount() - 1 : -1; i >= 0; --i) {
            auto* check = dynamic_cast<COptionUI*>(m_pm.FindSubControlByName(list->GetItemAt(i), L"localplugin_item_check"));
            if (check && check->IsSelected()) checked.push_back(list->GetItemAt(i));
        }
        DeleteLocalPlugin(list, checked);
    } else if (name == L"check_all_btn") {
        CheckAllLocalPlugins();
    } else if (name == L"plugin_all_update_btn") {
        UpdateAllLocalPlugins();
    } else if (name == L"localplugin_item_checkupdate") {
        CheckLocalPluginUpdate(sender);
    } else if (name == L"localplugin_item_install") {
        UpdateLocalPlugin(sender);
    } else {
        return std::nullopt;
    }
    return true;
}

// Compares the pointer without following it, because the button may have been deleted together
// with its row. Null then tells the menu command to do nothing.
CControlUI* CMainWnd::LocalPluginRowOfButton(const CControlUI* button) const {
    auto* list = FindAs<CContainerUI>(L"localplugin_list");
    for (int i = 0; list && button && i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(i));
        if (row && row->FindSubControl(L"localplugin_unintall_btn") == button) return row;
    }
    return nullptr;
}

// Hides rows instead of removing them, so an empty key brings them all back without a new listing.
// Both sides are case-folded and the key may match anywhere in the name.
void CMainWnd::FilterLocalPlugins() {
    auto* list = FindAs<CContainerUI>(L"localplugin_list");
    CControlUI* key = m_pm.FindControl(L"search_localplugin_key");
    if (!list || !key) return;
    const std::wstring text = platform::FoldCase(key->GetText());
    for (int i = 0; i < list->GetCount(); ++i) {
        CControlUI* row = list->GetItemAt(i);
        CControlUI* name = m_pm.FindSubControlByName(row, L"localplugin_item_name");
        row->SetVisible(text.empty() || (name && platform::FoldCase(name->GetText()).find(text) != std::wstring::npos));
    }
}

void CMainWnd::OnLocalPluginCatalog(std::unique_ptr<PluginEntry> request,
                                    std::unique_ptr<std::map<std::wstring, PluginEntry>> found) {
    if (!request || !found) return;
    // An answer for another page, or for an executable the page no longer
    // shows (a later choice answered first), would list the wrong game.
    CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit");
    if (request->plugin.category_id != LocalPluginPageKey() || !edit || edit->GetText() != request->game_path) return;
    // The map must be in place before the fill, which reads the rows and their keys from it.
    localPlugins = std::move(*found);
    FillLocalPluginList();
}

void CMainWnd::FillLocalPluginList() {
    auto* list = FindAs<CListUI>(L"localplugin_list");
    if (!list) return;
    // Cleared before the test for an empty map, so a folder without known add-ons does not keep
    // the previous game's rows.
    list->RemoveAll();
    if (localPlugins.empty()) return;
    int oneLine = -1;
    for (const auto& [key, entry] : localPlugins) {
        auto* row = rows::AddRow<CListContainerElementUI>(list, L"localplugin_item", kRowWidth, nullptr, key);
        row->SetFixedHeight(kRowHeight);
        AddLocalPluginChildren(m_pm, row, entry, oneLine);
    }
    // The empty map has returned above, so there is a first row to open.
    ShowLocalPluginDetails(list->GetItemAt(0));
    // The worker gets its own copy of the map, as the UI thread may replace localPlugins while
    // icons are still being fetched.
    threads.StartThread(&ThreadCacheLocalPluginIcons<CMainWnd>,
                        std::make_unique<std::map<std::wstring, PluginEntry>>(localPlugins));
}

// The row is looked up by key on arrival, not held by pointer, since the list may have been
// refilled meanwhile. A picture whose row has gone is dropped.
void CMainWnd::OnLocalPluginIconsCached(std::unique_ptr<PluginEntry> entryArg, std::unique_ptr<std::wstring> keyArg) {
    std::unique_ptr<PluginEntry> entry = std::move(entryArg);
    const std::wstring key = TakeText(std::move(keyArg));
    auto* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"localplugin_list"), key));
    CControlUI* icon = row && entry ? row->FindSubControl(L"localplugin_item_ico") : nullptr;
    if (icon) icon->SetBkImage(rows::ImageOfFile(entry->plugin.icon_path));
}

void CMainWnd::DeleteLocalPlugin(CContainerUI* list, const std::vector<CControlUI*>& rows) {
    if (!list || rows.empty()) return;
    // The folder is found on the add-on's own game path: the row's key holds
    // it lower-cased, which names another folder where case matters. The
    // rows go at once; a worker moves the folders, which may be large.
    auto entries = std::make_unique<std::vector<PluginEntry>>();
    for (CControlUI* row : rows) {
        // The key is read before the row is removed. A row without an entry in the map still
        // leaves the list, but no folder is passed on for it.
        if (auto it = localPlugins.find(row->GetUserData()); it != localPlugins.end())
            entries->push_back(it->second);
        list->Remove(row);
    }
    if (!entries->empty()) threads.StartThread(&ThreadDeleteLocalPlugins<CMainWnd>, std::move(entries));
}

void CMainWnd::OnLocalPluginsDeleted(std::unique_ptr<install::DeleteResult> posted, intptr_t) {
    const std::unique_ptr<install::DeleteResult> result = std::move(posted);
    if (!result) return;
    // Reads the path at the time of the call, so it lists the game now on show, and stays silent
    // if that path has no AddOns folder.
    const auto relist = [this] {
        CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit");
        if (edit && !install::GetAddOnsFolder(edit->GetText()).empty()) StartLocalPluginList(edit->GetText());
    };
    // Declined returns before the undo offer, as there is nothing to bring back. Failed goes on to
    // it like Done.
    switch (FinishTrashDelete(result->outcome, L"删除插件")) {
    case DeleteEnd::Declined: relist(); return;  // all back in place: so are the rows
    case DeleteEnd::Failed: ShowBox(L"删除插件", L"有部分插件文件删除失败，请手动删除！", 1, L"确定", L"取消"); break;
    case DeleteEnd::Done: break;
    }
    // Undone: the page lists the add-ons that came back.
    if (OfferTrashUndo(result->outcome, L"删除插件") != install::Undo::Kept) relist();
}
