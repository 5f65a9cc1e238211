// Opening a game page (page 0 of "maintable") from a home tile, a label
// button or one of the user's games: the page's controls, its pictures, the
// requests for its lists, labels, links and slides; and the slides that
// rotate in "game_ads_btn" every five seconds.
#include <optional>

#include <gtk/gtk.h>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/WaitWnd.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

constexpr unsigned kSlideTimer = 4200;
constexpr unsigned kSlideMs = 5000;

} // namespace

bool CMainWnd::IsOpenPage(const std::wstring& categoryId) const {
    return m_pageCategory && m_pageCategory->category_id == categoryId;
}

void CMainWnd::OpenCategoryTile(CControlUI* tileButton) {
    CControlUI* tile = tileButton ? tileButton->GetParent() : nullptr;
    const auto* category = tile ? TagAs<const CategoryInfo>(tile) : nullptr;
    if (!category) return;
    // Taken before the wait: answers handled meanwhile may replace the tiles.
    const CategoryInfo copy = *category;
    const intptr_t asker = TagOf(tileButton);
    CWaitWnd::WaitWhileBusy(kWaitPage);
    if (IsAddMode()) StartAddOwnerGame(copy);
    PostMsg(&CMainWnd::OnOpenCategory, std::make_unique<GameListQuery>(GameListQuery{asker, copy, L"", L"", L""}), 0);
}

void CMainWnd::OpenLabelCategory(CControlUI* labelButton) {
    const auto* category = labelButton ? TagAs<const CategoryInfo>(labelButton) : nullptr;
    if (!category) return;
    const CategoryInfo copy = *category;
    const intptr_t asker = TagOf(labelButton);
    CWaitWnd::WaitWhileBusy(kWaitPage);
    if (TryOpenServerBuyPage(copy)) return;
    if (IsAddMode()) StartAddOwnerGame(copy);
    PostMsg(&CMainWnd::OnOpenCategory, std::make_unique<GameListQuery>(GameListQuery{asker, copy, L"", L"", L""}), 0);
}

void CMainWnd::OnOpenCategory(std::unique_ptr<GameListQuery> queryArg, intptr_t) {
    std::unique_ptr<GameListQuery> owned = std::move(queryArg);
    if (!owned) return;
    const GameListQuery query = *owned;
    owned.reset();
    SelectGamePageTabs();
    SetPageCategory(query.category);
    SetPageQueries(query);
    StartPageRequests(query.category, 0, false);
}

void CMainWnd::OpenOwnerGamePage(CControlUI* button) {
    const auto* category = button ? TagAs<const CategoryInfo>(button) : nullptr;
    const std::optional<CategoryInfo> copy = category ? std::optional(*category) : std::nullopt;
    const intptr_t asker = TagOf(button);
    CWaitWnd::WaitWhileBusy(kWaitPage);
    if (auto* tab = FindAs<CTabLayoutUI>(L"maintable")) tab->SelectItem(0);
    if (!copy) return;
    SelectGamePageTabs();
    SetPageCategory(*copy);
    SetPageQueries(GameListQuery{asker, *copy, L"", L"", L""});
    // The user asked for this game's list: an empty one is worth a word.
    StartPageRequests(*copy, asker, true);
}

void CMainWnd::SelectGamePageTabs() {
    if (auto* tab = FindAs<CTabLayoutUI>(L"maintable")) tab->SelectItem(0);
    if (CControlUI* option = m_pm.FindControl(L"game_opt")) option->SetAttribute(L"selected", L"true");
    if (auto* tab = FindAs<CTabLayoutUI>(L"game_child_page_tab")) tab->SelectItem(0);
    for (const wchar_t* name : {L"search_game_key", L"flush_game_btn"})
        if (CControlUI* c = m_pm.FindControl(name)) c->SetVisible(true);
    for (const wchar_t* name :
         {L"flush_plugin_btn", L"search_plugin_key", L"flush_localplugin_btn", L"search_localplugin_key"})
        if (CControlUI* c = m_pm.FindControl(name)) c->SetVisible(false);
}

void CMainWnd::SetPageCategory(const CategoryInfo& category) {
    if (m_pageCategory && m_pageCategory->category_id != category.category_id) {
        // The page belongs to another game now: nothing of the last one may
        // stay on it while the new answers are on their way.
        if (auto* list = FindAs<CContainerUI>(L"localplugin_list")) list->RemoveAll();
        if (CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit")) edit->SetText(L"");
        for (const wchar_t* name : {L"game_list", L"plugin_list", L"game_category_list", L"plugin_category_list"})
            if (auto* list = FindAs<CContainerUI>(name)) list->RemoveAll();
        if (CControlUI* block = m_pm.FindControl(L"golink_block")) block->SetVisible(false);
    }
    m_pageCategory = std::make_unique<CategoryInfo>(category);
    if (CControlUI* tab = m_pm.FindControl(L"game_child_page_tab"))
        SetTagTo(tab, m_pageCategory.get());
    if (CControlUI* ads = m_pm.FindControl(L"game_ads_btn")) m_pm.KillTimer(ads);
    if (CControlUI* search = m_pm.FindControl(L"search_plugin_btn")) search->SetUserData(category.category_id);
    if (CControlUI* title = m_pm.FindControl(L"game_name_lab")) title->SetText(category.name + category.server);
}

void CMainWnd::SetPageQueries(const GameListQuery& query) {
    m_searchQuery = std::make_unique<GameListQuery>(query);
    m_helperQuery = std::make_unique<GameListQuery>(query);
    if (CControlUI* c = m_pm.FindControl(L"search_lable_game_btn")) SetTagTo(c, m_searchQuery.get());
    if (CControlUI* c = m_pm.FindControl(L"plugin_helper")) SetTagTo(c, m_helperQuery.get());
    ShowNoticeAndCommunity(query.category);
    // Back to the default order without a word: a sort reported now would ask
    // for both lists a second time, as the user, before the page's own
    // requests that already ask for them in that order.
    for (const wchar_t* name : {L"game_download_sort", L"plugin_download_sort"})
        if (auto* combo = FindAs<CComboUI>(name)) combo->SelectItem(0, false);
}

void CMainWnd::ShowNoticeAndCommunity(const CategoryInfo& category) {
    struct Link {
        const wchar_t* control;
        const std::wstring& text;
        const std::wstring& url;
    };
    for (const Link& link : {Link{L"notice_opt", category.notice, category.notice_target_url},
                             Link{L"bbs_enter_btn", category.community, category.community_url}}) {
        CControlUI* c = m_pm.FindControl(link.control);
        if (!c) continue;
        c->SetVisible(!link.text.empty());
        if (link.text.empty()) continue;
        c->SetText(link.text);
        c->SetUserData(link.url);
    }
}

void CMainWnd::StartPageRequests(const CategoryInfo& category, intptr_t asker, bool ownGame) {
    GameListQuery games;
    games.sort_combo = asker;
    games.category = category;
    AskList(kAskGameList, &ThreadGetGamesList<CMainWnd>, games);
    AskList(kAskGameLabels, &ThreadGetGamesLabels<CMainWnd>, CategoryLabelEntry{category, category.category_id});
    AskList(kAskGameLink, &ThreadGetGamesLink<CMainWnd>, WideText{category.category_id});

    // The page's own defaults until its pictures come: nothing of the last
    // page may stay, and a picture may take long to fetch.
    auto pictures = std::make_unique<CategoryInfo>(category);
    pictures->slide_path = CData::DefaultCategorySlideImage();
    pictures->logo_path = ownGame ? CData::DefaultCategoryLogoImage() : CData::DefaultCategoryIconImage();
    pictures->bg_path = CData::DefaultCategoryBgImage();
    ShowPagePictures(*pictures);
    threads.StartThread(&ThreadCachePagePictures<CMainWnd>, std::move(pictures));

    AskList(kAskCategoryDetails, &ThreadGetGamesCategoryDetails<CMainWnd>, WideText{category.category_id});
}

void CMainWnd::ShowPagePictures(const CategoryInfo& category) {
    if (CControlUI* ads = m_pm.FindControl(L"game_ads_btn")) {
        ads->SetBkImage(rows::ImageOfFile(category.slide_path));
        ads->SetUserData(Utf8ToWide(category.slide_target_url));
    }
    if (CControlUI* logo = m_pm.FindControl(L"game_pic")) logo->SetBkImage(rows::ImageOfFile(category.logo_path));
    if (CControlUI* root = m_pm.FindControl(L"root")) root->SetBkImage(rows::ImageOfFile(category.bg_path));
}

void CMainWnd::OnPagePicturesCached(std::unique_ptr<CategoryInfo> categoryArg, intptr_t) {
    std::unique_ptr<CategoryInfo> category = std::move(categoryArg);
    // The pictures of a page the user has left belong to no page on show.
    if (category && IsOpenPage(category->category_id)) ShowPagePictures(*category);
}

// ---- The banner of the game page ------------------------------------------------------

void CMainWnd::OnCategoryDetailsLoaded(std::unique_ptr<CategoryDetails> detailsArg, intptr_t) {
    std::unique_ptr<CategoryDetails> details = std::move(detailsArg);
    if (!details || !IsOpenPage(details->category_id)) return;
    threads.StartThread(&ThreadCacheCategoryDetailsImages<CMainWnd>, std::make_unique<CategoryDetails>(*details));
}

void CMainWnd::OnCategoryDetailsImagesCached(std::unique_ptr<CategoryDetails> detailsArg, intptr_t) {
    std::unique_ptr<CategoryDetails> details = std::move(detailsArg);
    CControlUI* ads = m_pm.FindControl(L"game_ads_btn");
    if (!details || !ads || !IsOpenPage(details->category_id)) return;
    m_adsDetails = std::move(details);
    SetTagTo(ads, m_adsDetails.get());
    m_pm.SetTimer(ads, kSlideTimer, kSlideMs);
}

void CMainWnd::ShowNextSlide() {
    CControlUI* ads = m_pm.FindControl(L"game_ads_btn");
    const auto* details = ads ? TagAs<const CategoryDetails>(ads) : nullptr;
    if (!details || details->slide_images.empty()) return;
    if (m_pageCategory && m_pageCategory->category_id != details->category_id) return;
    // The slide stays while the user points at it in the active window.
    GtkWidget* window = GetHWND();
    if (window && gtk_window_is_active(GTK_WINDOW(window))) {
        GdkDisplay* display = gtk_widget_get_display(window);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        const UiRect w = GetWindowRect();
        const UiRect& r = ads->GetPos();
        if (x >= w.left + r.left && x <= w.left + r.right && y >= w.top + r.top && y <= w.top + r.bottom) return;
    }
    if (m_slideIndex >= details->slide_images.size()) m_slideIndex = 0;
    const SlideImage& slide = details->slide_images[m_slideIndex++];
    ads->SetBkImage(rows::ImageOfFile(slide.image_path));
    ads->SetUserData(Utf8ToWide(slide.target_url));
}
