// Asking again for the game page's game list or add-on list: by label, by
// search text and by sort order. Each waits first while the last list of its
// kind still loads its icons, so at most one list of a kind is completed at
// a time. Each is kept as its list's newest request (AskList), which a failure
// for the network asks again as it was.
#include "api/ThreadFunc.h"
#include "ui/MainWnd.h"
#include "ui/WaitWnd.h"
#include "uikit/Button.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

std::wstring SortIndex(CComboUI* combo) { return combo ? std::to_wstring(combo->GetCurSel()) : L"0"; }

// The first selected option of a label column, or null.
COptionUI* SelectedLabel(CContainerUI* column) {
    for (int i = 0; column && i < column->GetCount(); ++i)
        if (auto* option = dynamic_cast<COptionUI*>(column->GetItemAt(i)); option && option->IsSelected())
            return option;
    return nullptr;
}

} // namespace

void CMainWnd::QueryPluginsByLabel(CControlUI* option) {
    if (!option) return;  // the labels have not arrived: nothing to ask for
    // What the request needs is read before the wait, in which the labels
    // may be replaced.
    const std::wstring categoryId = option->GetUserData();
    const auto* label = TagAs<const std::wstring>(option);
    auto query = std::make_unique<PluginListQuery>();
    query->sort_combo = TagOf(option);
    query->category_id = categoryId;
    query->label = label ? *label : std::wstring();
    CWaitWnd::WaitWhileBusy(kWaitPlugin);
    AskList(kAskPluginList, &ThreadGetGamesPluginsList<CMainWnd>, *query);
}

void CMainWnd::SearchPlugins(CControlUI* button) {
    CWaitWnd::WaitWhileBusy(kWaitPlugin);
    CControlUI* box = m_pm.FindControl(L"search_plugin_key");
    const std::wstring text = box ? box->GetText() : std::wstring();
    CControlUI* search = m_pm.FindControl(L"search_plugin_btn");
    if (text.empty() || !search) return;
    auto query = std::make_unique<PluginListQuery>();
    query->sort_combo = TagOf(button);
    query->category_id = search->GetUserData();
    query->search_key = text;
    AskList(kAskPluginList, &ThreadGetGamesPluginsList<CMainWnd>, *query);
}

void CMainWnd::SortPlugins() {
    CWaitWnd::WaitWhileBusy(kWaitPlugin);
    auto* combo = FindAs<CComboUI>(L"plugin_download_sort");
    auto query = std::make_unique<PluginListQuery>();
    query->sort_combo = TagOf(combo);
    query->sort_type = SortIndex(combo);
    if (COptionUI* option = SelectedLabel(FindAs<CContainerUI>(L"plugin_category_list"))) {
        const auto* label = TagAs<const std::wstring>(option);
        query->category_id = option->GetUserData();
        query->label = label ? *label : std::wstring();
    } else if (CControlUI* search = m_pm.FindControl(L"search_plugin_btn"); search && !search->GetUserData().empty()) {
        query->category_id = search->GetUserData();
    } else {
        return;
    }
    AskList(kAskPluginList, &ThreadGetGamesPluginsList<CMainWnd>, *query);
}

void CMainWnd::QueryGamesByLabel(CControlUI* option) {
    const auto* entry = option ? TagAs<const CategoryLabelEntry>(option) : nullptr;
    if (!entry) return;
    auto query = std::make_unique<GameListQuery>();
    query->sort_combo = TagOf(option);
    query->category = entry->category;
    query->label = entry->label;
    CWaitWnd::WaitWhileBusy(kWaitGame);
    AskList(kAskGameList, &ThreadGetGamesList<CMainWnd>, *query);
}

void CMainWnd::SearchGames(CControlUI* button) {
    CWaitWnd::WaitWhileBusy(kWaitGame);
    CControlUI* box = m_pm.FindControl(L"search_game_key");
    const std::wstring text = box ? box->GetText() : std::wstring();
    CControlUI* search = m_pm.FindControl(L"search_lable_game_btn");
    const auto* page = search ? TagAs<const GameListQuery>(search) : nullptr;
    if (text.empty() || !page) return;
    auto query = std::make_unique<GameListQuery>();
    query->sort_combo = TagOf(button);
    query->category = page->category;
    query->search_key = text;
    AskList(kAskGameList, &ThreadGetGamesList<CMainWnd>, *query);
}

void CMainWnd::SortGames() {
    CWaitWnd::WaitWhileBusy(kWaitGame);
    auto* combo = FindAs<CComboUI>(L"game_download_sort");
    auto query = std::make_unique<GameListQuery>();
    query->sort_combo = TagOf(combo);
    query->sort_type = SortIndex(combo);
    COptionUI* option = SelectedLabel(FindAs<CContainerUI>(L"game_category_list"));
    if (const auto* entry = option ? TagAs<const CategoryLabelEntry>(option) : nullptr) {
        query->category = entry->category;
        query->label = entry->label;
    } else if (CControlUI* search = m_pm.FindControl(L"search_lable_game_btn"); search && search->GetTag()) {
        query->category = TagAs<const GameListQuery>(search)->category;
    } else {
        return;
    }
    AskList(kAskGameList, &ThreadGetGamesList<CMainWnd>, *query);
}
