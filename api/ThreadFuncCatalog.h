#pragma once
// The catalogue's workers: the home lists, the game and plugin lists, the
// game categories, labels and links, the detail panes and the user's own
// games. Included through api/ThreadFunc.h; how a worker is started and what
// a handler owns is described there.
//
// Pass-through workers hand the deciphered `data` text on unread, as a heap
// std::string (possibly empty); the window reads it into records
// (ReadRecordList and ReadRecord of core/Records.h). The game and plugin
// lists, whose answers can be long, are read here into a ListAnswer, so
// that the window only makes rows. The others build the records themselves.
// Every failure call carries (0, std::wstring*) unless said otherwise: the
// service's `message` for a refused call, the worker's fixed text below for
// an answer that could not be read.
#include <cstdint>
#include <deque>
#include <memory>
#include <variant>
#include <string>
#include <type_traits>

#include "api/ThreadFuncFrame.h"
#include "core/Records.h"

// The categories a category worker posts. LabelGroup::categories of the
// CategoryLabels posted with a list point into it, so the handler takes the
// list over as it is (std::shared_ptr<CategoryList>(posted pointer)) and
// never copies or moves its elements while the groups are in use.
using CategoryList = std::deque<CategoryInfo>;
// The home page's slides, in answer order.
using SlideList = std::deque<SlideInfo>;

namespace threadfunc {

// The accelerator list's second argument: the start value of an accepted
// answer, or the message of a refused one (whose text is null).
using AcceleratorListSecond = std::variant<intptr_t, std::unique_ptr<std::wstring>>;

// The outcome of a worker that hands back its parameter and the answer's
// deciphered payload.
template <class Param>
using PassThroughOutcome = Outcome<std::unique_ptr<Param>, std::unique_ptr<std::string>>;
// The outcome of a list worker, which reads the payload into records itself.
template <class Param, class T>
using ListOutcome = Outcome<std::unique_ptr<Param>, std::unique_ptr<ListAnswer<T>>>;

// Home.
Outcome<std::unique_ptr<std::string>, AcceleratorListSecond> RunGetSoftwaresList(intptr_t value);
Outcome<std::unique_ptr<SlideList>> RunGetSlides(intptr_t value);

// Game and plugin lists.
ListOutcome<PluginListQuery, PluginInfo> RunGetGamesPluginsList(const PluginListQuery& query);
ListOutcome<GameListQuery, GameInfo> RunGetGamesList(const GameListQuery& query);

// Game categories. labelsFailed: the labels could not be had; the window is
// told so before the list arrives.
using CategoriesOutcome = Outcome<std::unique_ptr<CategoryList>, std::unique_ptr<CategoryLabels>>;
struct CategoryOutcome {
    bool labelsFailed = false;
    CategoriesOutcome outcome;
};
CategoryOutcome RunGetGamesCategory(intptr_t request);
// A category request made ahead: the value handed back in the labels, and
// the window's number for it.
struct CategoryFetch {
    intptr_t request = 0;
    intptr_t serial = 0;
};
CategoriesOutcome RunSearchGamesCategory(const std::wstring& keywords);
// Fills groups from the service's label groups, each referring to the first
// record of `categories` with the ids it names. False when the call failed
// (groups read before the failure stay).
bool FetchGamesCategoryLabels(const CategoryList& categories, std::deque<LabelGroup>& groups);

// Labels and links.
PassThroughOutcome<WideText> RunGetGamesLink(const WideText& categoryId);
PassThroughOutcome<WideText> RunGetGamesPluginsLabels(const WideText& categoryId);
PassThroughOutcome<CategoryLabelEntry> RunGetGamesLabels(const CategoryLabelEntry& entry);

// Details.
Outcome<std::unique_ptr<CategoryDetails>> RunGetGamesCategoryDetails(const WideText& categoryId);
PassThroughOutcome<NameId> RunGetGamesDetails(const NameId& request);
PassThroughOutcome<PluginDetailsQuery> RunGetGamesPluginsDetails(const PluginDetailsQuery& query);

// The user's own games. sessionExpired: the answer said the login is no
// longer valid; the window signs the user out after the failure call.
template <class Result>
struct SessionOutcome {
    Outcome<std::unique_ptr<Result>> outcome;
    bool sessionExpired = false;
};
SessionOutcome<std::string> RunOwnerGames();
SessionOutcome<CategoryInfo> RunAddOwnerGame(std::unique_ptr<CategoryInfo> category);

inline constexpr const wchar_t* kAcceleratorListFailed = L"加速器列表获取失败！";
inline constexpr const wchar_t* kSlidesFailed = L"我的服务器广告列表获取失败！";
inline constexpr const wchar_t* kPluginListFailed = L"插件列表获取失败！";
inline constexpr const wchar_t* kGameListFailed = L"游戏列表获取失败！";
inline constexpr const wchar_t* kGameCategoriesFailed = L"游戏分类列表获取失败！";
inline constexpr const wchar_t* kSearchCategoriesFailed = L"游戏分类列表搜索失败！";
inline constexpr const wchar_t* kCategoryLabelsFailed = L"游戏分类标签列表获取失败";
inline constexpr const wchar_t* kGamesLinkFailed = L"游戏跳转链接接口获取失败！";
inline constexpr const wchar_t* kPluginLabelsFailed = L"插件标签列表获取失败！";
inline constexpr const wchar_t* kGameLabelsFailed = L"游戏标签列表获取失败！";
inline constexpr const wchar_t* kCategoryDetailsFailed = L"游戏分类详情获取失败！";
inline constexpr const wchar_t* kGameDetailsFailed = L"游戏详情获取失败！";
inline constexpr const wchar_t* kPluginDetailsFailed = L"游戏插件详情获取失败！";
inline constexpr const wchar_t* kOwnerGamesFailed = L"我的游戏分类列表获取失败！";
inline constexpr const wchar_t* kAddOwnerGameFailed = L"添加我的游戏分类列表失败！";

// The calls of a category outcome to the registered window of class Wnd, as
// the category worker makes them: the labels' failure first, when they could
// not be had, then the list or the failure (or nothing).
template <class Wnd>
void PostCategoryOutcome(CategoryOutcome result) {
    if (result.labelsFailed)
        PostCall<Wnd>(&Wnd::OnCategoryLabelsFailed, 0, std::make_unique<std::wstring>(kCategoryLabelsFailed));
    Post<Wnd>(std::move(result.outcome), &Wnd::OnGameCategoriesLoaded, &Wnd::OnGameCategoriesFailed);
}

template <class Wnd, class Result, class OnSuccess, class OnFailure>
void PostWithSession(SessionOutcome<Result> result, OnSuccess onSuccess, OnFailure onFailure) {
    Post<Wnd>(std::move(result.outcome), onSuccess, onFailure);
    // After the failure call, so that its box comes first.
    if (result.sessionExpired) PostCall<Wnd>(&Wnd::OnSessionExpired, 0, 0);
}

} // namespace threadfunc

// ---- Home (the main window) ----------------------------------------------------

// The accelerators. Start value: a plain integer handed back unchanged.
// Success: Wnd::OnAcceleratorListLoaded(std::string* text, value). A refused
// call goes to the same handler as (0, std::wstring* message). Unreadable:
// Wnd::OnAcceleratorListFailed(0, text).
template <class Wnd>
void ThreadGetSoftwaresList(intptr_t value) {
    threadfunc::Post<Wnd>(threadfunc::RunGetSoftwaresList(value), &Wnd::OnAcceleratorListLoaded,
                          &Wnd::OnAcceleratorListFailed);
}

// The home page's slides. Start value: a plain integer handed back unchanged.
// Success: Wnd::OnSlidesLoaded(SlideList* slides, value), possibly empty (also
// for a payload that is empty or not JSON); elements that are not objects are
// left out. Failure: Wnd::OnSlidesFailed(value, std::wstring* text).
template <class Wnd>
void ThreadGetSlides(intptr_t value) {
    threadfunc::Post<Wnd>(threadfunc::RunGetSlides(value), &Wnd::OnSlidesLoaded, &Wnd::OnSlidesFailed);
}

// ---- Game and plugin lists -------------------------------------------------------

// One page of a category's plugins. Start value: heap PluginListQuery (its
// category_id, label and sort_type are sent; search_key and sort_combo only
// come back). Success: Wnd::OnPluginListLoaded(PluginListQuery* copy,
// ListAnswer<PluginInfo>*), each record's category_id the query's. Failure:
// Wnd::OnPluginListFailed(0, text).
template <class Wnd>
void ThreadGetGamesPluginsList(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesPluginsList(TakeCopy<PluginListQuery>(param)),
                          &Wnd::OnPluginListLoaded, &Wnd::OnPluginListFailed);
}

// The same for games. Start value: heap GameListQuery (category.category_id
// is sent). Success: Wnd::OnGameListLoaded(GameListQuery* copy,
// ListAnswer<GameInfo>*). Failure: Wnd::OnGameListFailed(0, text).
template <class Wnd>
void ThreadGetGamesList(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesList(TakeCopy<GameListQuery>(param)),
                          &Wnd::OnGameListLoaded, &Wnd::OnGameListFailed);
}

// ---- Game categories -------------------------------------------------------------

// Every category with its label groups. Start value: a plain integer, handed
// back in CategoryLabels::request. Success:
// Wnd::OnGameCategoriesLoaded(CategoryList* list, CategoryLabels* labels)
// with flag false. When the labels could not be had,
// Wnd::OnCategoryLabelsFailed(0, text) comes first and the list follows
// without groups. An accepted answer with no category posts nothing; one
// whose payload is not JSON (or empty) is a failure. Failure:
// Wnd::OnGameCategoriesFailed(0, text).
template <class Wnd>
void ThreadGetGamesCategory(intptr_t request) {
    threadfunc::PostCategoryOutcome<Wnd>(threadfunc::RunGetGamesCategory(request));
}

// The same request made ahead of the moment its answer is wanted. Start
// value: heap CategoryFetch. The whole outcome travels in one post,
// Wnd::OnGameCategoriesFetched(CategoryOutcome*, serial), for the window to
// hand on with threadfunc::PostCategoryOutcome when its turn comes.
template <class Wnd>
void ThreadFetchGamesCategory(intptr_t param) {
    const threadfunc::CategoryFetch fetch = TakeCopy<threadfunc::CategoryFetch>(param);
    auto result = std::make_unique<threadfunc::CategoryOutcome>(threadfunc::RunGetGamesCategory(fetch.request));
    PostCall<Wnd>(&Wnd::OnGameCategoriesFetched, std::move(result), fetch.serial);
}

// The categories matching a text. Start value: heap std::wstring, the text.
// Success: Wnd::OnGameCategoriesLoaded(CategoryList* list, CategoryLabels*
// labels) with request 0, flag true and no groups; an empty payload is an
// empty result. A payload that is not JSON is a failure. Failure:
// Wnd::OnGameCategoriesFailed(0, text).
template <class Wnd>
void ThreadSearchGamesCategory(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunSearchGamesCategory(TakeCopy<std::wstring>(param)),
                          &Wnd::OnGameCategoriesLoaded, &Wnd::OnGameCategoriesFailed);
}

// ---- Labels and links of a game page ---------------------------------------------

// Start value: heap WideText, the category id. Success:
// Wnd::OnGamesLinkLoaded(WideText* copy, std::string* text). Failure:
// Wnd::OnGamesLinkFailed(0, text).
template <class Wnd>
void ThreadGetGamesLink(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesLink(TakeCopy<WideText>(param)),
                          &Wnd::OnGamesLinkLoaded, &Wnd::OnGamesLinkFailed);
}

// Start value: heap WideText, the category id. Success:
// Wnd::OnPluginLabelsLoaded(WideText* copy, std::string* text). Failure:
// Wnd::OnPluginLabelsFailed(0, text).
template <class Wnd>
void ThreadGetGamesPluginsLabels(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesPluginsLabels(TakeCopy<WideText>(param)),
                          &Wnd::OnPluginLabelsLoaded, &Wnd::OnPluginLabelsFailed);
}

// Start value: heap CategoryLabelEntry whose label holds the category id to
// send. Success: Wnd::OnGameLabelsLoaded(CategoryLabelEntry* copy,
// std::string* text). Failure: Wnd::OnGameLabelsFailed(0, text).
template <class Wnd>
void ThreadGetGamesLabels(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesLabels(TakeCopy<CategoryLabelEntry>(param)),
                          &Wnd::OnGameLabelsLoaded, &Wnd::OnGameLabelsFailed);
}

// ---- Details ---------------------------------------------------------------------

// A game page's own data and banner pictures. Start value: heap WideText, the
// category id. Success: Wnd::OnCategoryDetailsLoaded(CategoryDetails*, 0);
// banner entries that are not objects are left out. A payload that is not a
// JSON object is a failure. Failure: Wnd::OnCategoryDetailsFailed(0, text).
template <class Wnd>
void ThreadGetGamesCategoryDetails(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesCategoryDetails(TakeCopy<WideText>(param)),
                          &Wnd::OnCategoryDetailsLoaded, &Wnd::OnCategoryDetailsFailed);
}

// One game's details. Start value: heap NameId (text: the game id; value:
// handed back). Success: Wnd::OnGameDetailsLoaded(NameId* copy, std::string*
// text). Failure: Wnd::OnGameDetailsFailed(0, text).
template <class Wnd>
void ThreadGetGamesDetails(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunGetGamesDetails(TakeCopy<NameId>(param)),
                          &Wnd::OnGameDetailsLoaded, &Wnd::OnGameDetailsFailed);
}

// One plugin's details, for the window the query's target names: 0 the main
// window Wnd, 1 the one-click pack window PackWnd (void while the program has
// none: target 1 then posts nothing, nor does any other target). Start value:
// heap PluginDetailsQuery (plugins_id is sent). Success:
// OnPluginDetailsLoaded(PluginDetailsQuery* copy, std::string* text) of that
// window. Failure, whatever the target: Wnd::OnPluginDetailsFailed(0, text).
template <class Wnd, class PackWnd = void>
void ThreadGetGamesPluginsDetails(intptr_t param) {
    PluginDetailsQuery query = TakeCopy<PluginDetailsQuery>(param);
    int target = query.target;
    auto outcome = threadfunc::RunGetGamesPluginsDetails(query);
    if (outcome.call != decltype(outcome)::Call::Success) {
        threadfunc::Post<Wnd>(std::move(outcome), &Wnd::OnPluginDetailsLoaded, &Wnd::OnPluginDetailsFailed);
    } else if (target == 0) {
        threadfunc::Post<Wnd>(std::move(outcome), &Wnd::OnPluginDetailsLoaded, &Wnd::OnPluginDetailsFailed);
    } else if constexpr (!std::is_void_v<PackWnd>) {
        if (target == 1)
            PostCall<PackWnd>(&PackWnd::OnPluginDetailsLoaded, std::move(outcome.first), std::move(outcome.second));
    }
}

// ---- The user's own games ----------------------------------------------------------

// Start value: 0. Success: Wnd::OnOwnerGamesLoaded(std::string* text, 0).
// Failure: Wnd::OnOwnerGamesFailed(0, text), followed by
// Wnd::OnSessionExpired(0, 0) when the login is no longer valid.
template <class Wnd>
void ThreadOwnerGames(intptr_t) {
    threadfunc::PostWithSession<Wnd>(threadfunc::RunOwnerGames(), &Wnd::OnOwnerGamesLoaded,
                                     &Wnd::OnOwnerGamesFailed);
}

// Adds a category to the user's games. Start value: heap CategoryInfo, owned
// by the worker. Once the service accepted it, its five pictures are cached
// (icon_path, big_icon_path, slide_path, logo_path, bg_path set, defaults
// where a picture could not be had) and it is posted:
// Wnd::OnOwnerGameAdded(CategoryInfo*, 0). Failure:
// Wnd::OnAddOwnerGameFailed(0, text), followed by Wnd::OnSessionExpired(0, 0)
// when the login is no longer valid.
template <class Wnd>
void ThreadAddOwnerGame(intptr_t param) {
    threadfunc::PostWithSession<Wnd>(threadfunc::RunAddOwnerGame(TakeOwned<CategoryInfo>(param)),
                                     &Wnd::OnOwnerGameAdded, &Wnd::OnAddOwnerGameFailed);
}
