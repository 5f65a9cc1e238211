// The home page (page 1 of "maintable"): the game categories as picture
// tiles or as text buttons grouped by label, the search box, and the
// service advert from the first home slide; and the home lists that every
// login fetches (slides, then categories; the user's games; accelerators).
#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "install/AcceleratorDetection.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/WaitWnd.h"
#include "uikit/ControlTag.h"

void CMainWnd::ShowHomePage(int style, bool show) {
    if (auto* tab = FindAs<CTabLayoutUI>(L"maintable")) tab->SelectItem(1);
    if (show) {
        if (style == 0) ShowHomeView(searchMode ? 1 : 0);
        else if (style == 1) ShowHomeView(1);
        return;
    }
    for (const wchar_t* name : {L"all_game_tilelayout", L"all_game_lable", L"mysvr_ads_btn"})
        if (CControlUI* c = m_pm.FindControl(name)) c->SetVisible(false);
}

void CMainWnd::OnAllGames(CControlUI*) { ShowHomePage(homepageStyle, true); }

// Add mode comes on after this click (OnClick's last step); the next click
// decides what it adds.
void CMainWnd::OnAddMyGame(CControlUI*) { ShowHomePage(homepageStyle, true); }

void CMainWnd::ShowHomeView(int style) {
    CControlUI* labels = m_pm.FindControl(L"all_game_lable");
    CControlUI* tiles = m_pm.FindControl(L"all_game_tilelayout");
    CControlUI* advert = m_pm.FindControl(L"mysvr_ads_btn");
    if (style == 0) {
        if (labels) labels->SetVisible(true);
        if (tiles) tiles->SetVisible(false);
        if (advert) advert->SetVisible(g_Data.HasServiceAds());
    } else if (style == 1) {
        if (tiles) tiles->SetVisible(true);
        if (labels) labels->SetVisible(false);
        if (advert) advert->SetVisible(false);
    }
}

// ---- The home lists of a login ----------------------------------------------------

void CMainWnd::LoadHomeLists(intptr_t value, intptr_t) {
    constexpr intptr_t kSlideChainValue = 1;
    threads.StartThread(&ThreadGetSlides<CMainWnd>, kSlideChainValue);
    threads.StartThread(&ThreadOwnerGames<CMainWnd>, 0);
    threads.StartThread(&ThreadGetSoftwaresList<CMainWnd>, value);
    threads.StartThread(&install::ThreadReadUninstallKeys, 0);
    // The categories need nothing of the slides but their turn: asked for
    // now, at the same time, and handled once the slides are.
    CategoryFetchState fetch;
    fetch.serial = ++m_lastCategoryFetch;
    fetch.request = kSlideChainValue;
    auto start = std::make_unique<threadfunc::CategoryFetch>();
    start->request = fetch.request;
    start->serial = fetch.serial;
    threads.StartThread(&ThreadFetchGamesCategory<CMainWnd>, std::move(start));
    m_categoryFetches.push_back(std::move(fetch));
    // Asked ahead: a failure asks for all of them again, as the refresh does.
    AskList(kAskCategories, [this] { FlushCategories(); }, false);
}

void CMainWnd::LoadHomeCategories(intptr_t value) {
    for (CategoryFetchState& fetch : m_categoryFetches) {
        if (fetch.due || fetch.request != value) continue;
        fetch.due = true;
        HandOnDueCategories();
        return;
    }
    threads.StartThread(&ThreadGetGamesCategory<CMainWnd>, value);
}

void CMainWnd::OnGameCategoriesFetched(std::unique_ptr<threadfunc::CategoryOutcome> outcome, intptr_t serial) {
    for (CategoryFetchState& fetch : m_categoryFetches) {
        if (fetch.serial != serial) continue;
        fetch.answered = true;
        fetch.outcome = std::move(outcome);
        HandOnDueCategories();
        return;
    }
}

void CMainWnd::HandOnDueCategories() {
    // Posted, not called: each call runs from the queue as the category
    // worker's own posts would, after what is queued already.
    while (!m_categoryFetches.empty() && m_categoryFetches.front().due && m_categoryFetches.front().answered) {
        std::unique_ptr<threadfunc::CategoryOutcome> outcome = std::move(m_categoryFetches.front().outcome);
        m_categoryFetches.pop_front();
        if (outcome) threadfunc::PostCategoryOutcome<CMainWnd>(std::move(*outcome));
    }
}

size_t CMainWnd::HeldCategoryAnswers() const {
    size_t held = 0;
    for (const CategoryFetchState& fetch : m_categoryFetches) held += fetch.answered;
    return held;
}

void CMainWnd::OnSlidesLoaded(std::unique_ptr<SlideList> list, intptr_t value) {
    std::unique_ptr<SlideList> owned = std::move(list);
    // The slide worker of an earlier login may still hold the list it had.
    slides = owned ? SharedItems<SlideInfo>(std::move(owned)) : std::make_shared<const SlideList>();
    if (slides->empty()) {
        g_Data.SetHasServiceAds(false);
        LoadHomeCategories(value);
        return;
    }
    threads.StartThread(&ThreadCacheSlideImages<CMainWnd>, std::make_unique<SlidePair>(SlidePair{slides, value}));
}

void CMainWnd::OnSlidesFailed(intptr_t value, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> owned = std::move(text);
    g_Data.SetHasServiceAds(false);
    LoadHomeCategories(value);
}

void CMainWnd::OnSlideImagesCached(std::unique_ptr<SlidePair> pairArg, intptr_t index) {
    std::unique_ptr<SlidePair> pair = std::move(pairArg);
    if (!pair) return;
    if (pair->slides && index >= 0 && index < static_cast<intptr_t>(pair->slides->size())) {
        const SlideInfo& slide = (*pair->slides)[static_cast<size_t>(index)];
        if (CControlUI* advert = m_pm.FindControl(L"mysvr_ads_btn")) {
            advert->SetBkImage(rows::ImageOfFile(slide.image_path));
            advert->SetUserData(slide.url);
        }
        if (!slide.image_path.empty()) g_Data.SetHasServiceAds(true);
        if (CControlUI* button = m_pm.FindControl(L"mysvr_btn")) button->SetUserData(slide.url);
    }
    LoadHomeCategories(pair->value);
}

// ---- Categories -------------------------------------------------------------------------

void CMainWnd::OnGameCategoriesLoaded(std::unique_ptr<CategoryList> listArg, std::unique_ptr<CategoryLabels> labelsArg) {
    NetworkBack();
    // The label groups point into the list: it is taken over as it is.
    std::unique_ptr<CategoryList> list = std::move(listArg);
    std::unique_ptr<CategoryLabels> labels = std::move(labelsArg);
    const CategoryLabels groups = labels ? *labels : CategoryLabels{};
    labels.reset();
    searchMode = groups.flag;
    if (CControlUI* button = m_pm.FindControl(L"switch_gamelable_btn")) button->SetVisible(!searchMode);
    CControlUI* fail = m_pm.FindControl(L"search_fail");
    if (!list || list->empty()) {
        if (fail) fail->SetVisible(true);
        ShowHomePage(homepageStyle, false);
        return;
    }
    if (fail) fail->SetVisible(false);
    ShowHomePage(homepageStyle, true);

    rows::ReleaseLoaded(tilePages);
    SharedItems<CategoryInfo> items(std::move(list));
    tilePages.push_back(ItemPage{items, false});
    if (auto* tiles = FindAs<CContainerUI>(L"all_game_tilelayout")) {
        tiles->RemoveAll();
        for (const CategoryInfo& category : *items) AddCategoryTile(tiles, &category);
    }
    FillGameLabelButtons(groups.groups);
    // The wait window comes only once the check finds a tile whose picture
    // is not in the cache yet (OnCategoryImagesChecked): tiles whose pictures
    // are all there fill before anyone could look at them.
    threads.StartThread(&ThreadCheckCategoryImages<CMainWnd>, std::make_unique<SharedItems<CategoryInfo>>(items));
}

void CMainWnd::AddCategoryTile(CContainerUI* tiles, const CategoryInfo* category) {
    auto* tile = new CContainerUI;
    tiles->Add(tile);
    SetTagTo(tile, category);
    auto* open = rows::AddChild<CButtonUI>(tile, {0, 0, 139, 199}, L"game_category_btn");
    open->SetBorderRound({15, 15});
    open->SetHotImage(L"/img/CategoryHot.png");
    open->SetToolTip(L"进入游戏列表");
    open->SetAccessibleName(category->name + L"-" + category->server);
    rows::AddLabel(tile, {0, 209, 199, 229}, rows::kWhite, -1, category->name);
    CLabelUI* server = rows::AddLabel(tile, {0, 229, 199, 249}, rows::kGrey, 2, category->server);
    server->SetToolTip(category->server);
    auto* add = rows::AddChild<CButtonUI>(tile, {52, 82, 88, 118}, L"add_game_category_btn");
    add->SetHotImage(L"/img/gameaddcategory.png");
    add->SetToolTip(L"添加到我的游戏");
    add->SetAccessibleName(L"添加到我的游戏：" + category->name + L"-" + category->server);
}

void CMainWnd::SetTileImage(const CategoryInfo* category) {
    auto* tile = dynamic_cast<CContainerUI*>(rows::FindByTag(FindAs<CContainerUI>(L"all_game_tilelayout"), category));
    if (tile && tile->GetCount() > 0) tile->GetItemAt(0)->SetBkImage(rows::ImageOfFile(category->big_icon_path));
}

void CMainWnd::OnCategoryImagesChecked(std::unique_ptr<ItemPictures<CategoryInfo>> pictures, intptr_t index) {
    ItemPage* page = nullptr;
    const CategoryInfo* category = rows::TakePictures<CategoryInfo>(tilePages, std::move(pictures), index, page);
    if (!category) return;
    SetTileImage(category);
    const auto& categories = *static_cast<const CategoryList*>(page->items.get());
    if (index + 1 != static_cast<intptr_t>(categories.size())) {
        // Queued behind what has come already: the wait opens only when the
        // check is still outstanding once that is handled, and the check's
        // later posts then reach the window inside the wait's loop.
        if (!HasCachedTilePicture(*category) && TilesShown() && !m_tileWaitQueued) {
            m_tileWaitQueued = true;
            PostMsg(&CMainWnd::WaitForTiles, 0, 0);
        }
        return;
    }
    // The check of that list is done, also when a newer answer came
    // meanwhile (its entry would stay busy for ever otherwise).
    page->loaded = true;
    if (page != &tilePages.back()) return;
    for (const wchar_t* name : {L"search_key", L"search_game_btn"})
        if (CControlUI* c = m_pm.FindControl(name)) c->SetEnabled(true);
    threads.StartThread(&ThreadCacheCategoryImages<CMainWnd>,
                        std::make_unique<SharedItems<CategoryInfo>>(
                            std::static_pointer_cast<const CategoryList>(page->items)));
}

bool CMainWnd::HasCachedTilePicture(const CategoryInfo& category) {
    const std::wstring file = threadfunc::CacheFileOf(category.big_icon);
    // A picture without a cache name has nothing to wait for: its default stays.
    return file.empty() || category.big_icon_path == file;
}

bool CMainWnd::TilesShown() const {
    const CControlUI* tiles = m_pm.FindControl(L"all_game_tilelayout");
    return tiles && tiles->IsVisible();
}

void CMainWnd::WaitForTiles(intptr_t, intptr_t) {
    m_tileWaitQueued = false;
    // One wait window at a time: an answer that comes while one is open
    // leaves it to wait for the newest list.
    if (m_tileWaitOpen || !IsTileQueryBusy()) return;
    m_tileWaitOpen = true;
    RunTileWait();
    m_tileWaitOpen = false;
}

void CMainWnd::RunTileWait() { CWaitWnd::WaitWhileBusy(kWaitTile); }

void CMainWnd::OnCategoryImagesCached(std::unique_ptr<ItemPictures<CategoryInfo>> pictures, intptr_t index) {
    ItemPage* page = nullptr;
    if (const CategoryInfo* category = rows::TakePictures<CategoryInfo>(tilePages, std::move(pictures), index, page))
        SetTileImage(category);
}

void CMainWnd::FillGameLabelButtons(const std::deque<LabelGroup>& groups) {
    auto* view = FindAs<CContainerUI>(L"all_game_lable");
    if (!view) return;
    view->RemoveAll();
    for (const LabelGroup& group : groups) {
        const int n = static_cast<int>(group.categories.size());
        const int rowCount = (n + 3) / 4;
        auto* box = new CVerticalLayoutUI;
        view->Add(box);
        box->SetFixedWidth(1068);
        box->SetFixedHeight(rowCount * 44 + 73);
        box->SetBkImage(L"file='img/game_label_bk.png' corner='15,15,15,15'");
        rows::AddLabel(box, {24, 24, 95, 49}, rows::kWhite, 5, group.label);
        auto* tiles = rows::AddChild<CTileLayoutUI>(box, {24, 71, 1044, 741});
        tiles->SetChildPadding(22);
        tiles->SetChildVPadding(22);
        tiles->SetItemSize({238, 22});
        for (const CategoryInfo* category : group.categories) {
            auto* button = new CButtonUI;
            tiles->Add(button);
            SetTagTo(button, category);
            button->SetName(L"gamelabel_category_btn");
            button->SetText(category->name + L"-" + category->server);
            button->SetToolTip(category->name + L"-" + category->server);
            button->SetFont(0);
            button->SetTextColor(0xFFABB6C4);
            button->SetHotTextColor(rows::kWhite);
            button->SetAttribute(L"align", L"left");
        }
    }
}

void CMainWnd::SearchCategories() {
    CControlUI* box = m_pm.FindControl(L"search_key");
    if (!box || box->GetText().empty()) return;
    AskList(kAskCategories, &ThreadSearchGamesCategory<CMainWnd>, box->GetText());
}
