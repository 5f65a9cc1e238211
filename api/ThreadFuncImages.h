#pragma once
// The picture cache. Every catalogue picture the client shows is a file of
// "cache/" in the program folder named by the last segment of its address,
// whose part before the first "." is the MD5 of the file's content (32
// lower-case hex digits), or else a default picture of the skin. Included
// through api/ThreadFunc.h.
//
// A name that is not such a digest, or whose file would not be a plain name
// inside "cache/", is never fetched: the picture gets its default at once. A
// fetched picture goes to a file of its own beside the cache file and takes
// the cache file's name only once its content matched the digest, so the
// cache never holds a file that does not match its name, and a reader never
// sees a half-written one, however many workers fetch the same picture.
//
// The pictures of a list are fetched for a list that the window shares with
// the worker (SharedItems): the worker keeps the list alive until it has
// read its last item, and reads only the items' picture addresses (and an
// accelerator's software_id), which nobody changes once the list is read. It
// never writes into the window's records: each item's local paths come back
// in a post of their own (ItemPictures), which the handler applies.
//
// A picture whose fetch failed is not fetched again for the rest of the run:
// every page that shows it would otherwise wait for it again in vain. Only a
// fetch that the worker's stop cut short is tried again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "api/ThreadFuncCatalog.h"
#include "api/ThreadFuncFrame.h"
#include "core/Records.h"
#include "platform/StopToken.h"

// A list of records shared by a window and its picture workers.
template <class T>
using SharedItems = std::shared_ptr<const std::deque<T>>;

// The local pictures of one item of a shared list, posted with the item's
// index: `pictures` holds the item's picture addresses (and an accelerator's
// software_id) with the local path members set; its other members are empty.
// `items` is the list the worker read, for the handler to tell whether that
// list is still the one on show.
template <class T>
struct ItemPictures {
    SharedItems<T> items;
    T pictures;
};

// The slides of the home page with the value that travels along the
// start-up chain.
struct SlidePair {
    SharedItems<SlideInfo> slides;
    intptr_t value = 0;
};

namespace threadfunc {

// What a worker does for one picture.
enum class PictureCheck {
    Full,       // the cached file, fetched when missing or wrong; else the default
    CheckOnly,  // the cached file when it is there and right; else the default; never fetches
    NoDefault,  // as Full, but a picture that cannot be had leaves the path member as it was
};

// "cache/" in the program folder.
std::wstring CacheFolder();
// The cache file of a picture address when its name is a digest name (see
// above), else "".
std::wstring CacheFileOf(const std::string& url);
// The cache file holding the picture of the address, fetched first when
// `fetch` is set and the file is missing or does not match its name; "" when
// the picture cannot be had.
std::wstring CachedPicture(const std::string& url, bool fetch);

// The item's picture addresses with the local paths found for them.
GameInfo PicturesOf(const GameInfo& item, PictureCheck check);
PluginInfo PicturesOf(const PluginInfo& item, PictureCheck check);
AcceleratorInfo PicturesOf(const AcceleratorInfo& item, PictureCheck check);
CategoryInfo PicturesOf(const CategoryInfo& item, PictureCheck check);
// Sets the local path members in place (five for a category).
void CachePictures(CategoryInfo& category, PictureCheck check);
void CachePictures(SlideInfo& slide, PictureCheck check);
void CachePictures(GameDetails& details, PictureCheck check);
void CachePictures(PluginDetails& details, PictureCheck check);
void CachePictures(CategoryDetails& details, PictureCheck check);
// The three pictures of a game page in place: slide_url, logo and bg_img into
// slide_path, logo_path and bg_path; a path stays as it was where its picture
// cannot be had.
void CachePagePictures(CategoryInfo& page);

// Has the window's kit decode a fetched picture on this worker
// (Wnd::DecodeAhead, when Wnd has one), so that the window's first paint of
// it need not. Only pictures of the cache: a default picture of the skin is
// decoded once for the whole run.
template <class Wnd>
void DecodeAhead(const std::wstring& path) {
    if constexpr (requires { Wnd::DecodeAhead(path); })
        if (path.starts_with(CacheFolder())) Wnd::DecodeAhead(path);
}

// Posts Wnd's handler (std::unique_ptr<ItemPictures<T>>, index) for each item in list order.
template <class Wnd, class T, class Handler>
void CacheListPictures(intptr_t param, PictureCheck check, Handler handler) {
    SharedItems<T> items = TakeCopy<SharedItems<T>>(param);
    if (!items) return;
    for (size_t i = 0; i < items->size(); ++i) {
        if (platform::StopRequestedOnThisThread()) return;
        auto result = std::make_unique<ItemPictures<T>>();
        result->items = items;
        result->pictures = PicturesOf((*items)[i], check);
        PostCall<Wnd>(handler, std::move(result), static_cast<intptr_t>(i));
    }
}

} // namespace threadfunc

// ---- Pictures of the items of a list -----------------------------------------------
//
// Start value: heap SharedItems<T> of the list. One post per item, in list
// order, with (ItemPictures<T>*, index); an empty list posts nothing.

// The plugins' icons (icon_path). Wnd::OnPluginIconsCached.
template <class Wnd>
void ThreadCachePluginIcons(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, PluginInfo>(param, threadfunc::PictureCheck::Full, &Wnd::OnPluginIconsCached);
}

// The games' icons (icon_path). Wnd::OnGameIconsCached.
template <class Wnd>
void ThreadCacheGameIcons(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, GameInfo>(param, threadfunc::PictureCheck::Full, &Wnd::OnGameIconsCached);
}

// The accelerators' icons (icon_path; the brand picture by default).
// Wnd::OnAcceleratorIconsCached.
template <class Wnd>
void ThreadCacheAcceleratorIcons(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, AcceleratorInfo>(param, threadfunc::PictureCheck::Full,
                                                        &Wnd::OnAcceleratorIconsCached);
}

// The five pictures of each of the user's games. Wnd::OnOwnerGameImagesCached.
template <class Wnd>
void ThreadCacheOwnerGameImages(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, CategoryInfo>(param, threadfunc::PictureCheck::Full,
                                                     &Wnd::OnOwnerGameImagesCached);
}

// The five pictures of each home tile from what the cache already holds
// (defaults for the rest); fetches nothing, so the tiles fill at once.
// Wnd::OnCategoryImagesChecked.
template <class Wnd>
void ThreadCheckCategoryImages(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, CategoryInfo>(param, threadfunc::PictureCheck::CheckOnly,
                                                     &Wnd::OnCategoryImagesChecked);
}

// The same, fetching what is missing. Wnd::OnCategoryImagesCached.
template <class Wnd>
void ThreadCacheCategoryImages(intptr_t param) {
    threadfunc::CacheListPictures<Wnd, CategoryInfo>(param, threadfunc::PictureCheck::Full,
                                                     &Wnd::OnCategoryImagesCached);
}

// ---- Pictures of records the worker owns --------------------------------------------

// The home slides' pictures (image_path; left empty when a picture cannot be
// had). Start value: heap SlidePair. Right after the first slide, one post:
// Wnd::OnSlideImagesCached(SlidePair*, 0) whose list is a copy with the first
// slide's image_path set; the later slides are cached after it, unposted.
// An empty list posts nothing.
template <class Wnd>
void ThreadCacheSlideImages(intptr_t param) {
    SlidePair pair = TakeCopy<SlidePair>(param);
    if (!pair.slides || pair.slides->empty()) return;
    SlideList slides = *pair.slides;
    for (size_t i = 0; i < slides.size(); ++i) {
        if (platform::StopRequestedOnThisThread()) return;
        threadfunc::CachePictures(slides[i], threadfunc::PictureCheck::NoDefault);
        if (i == 0) {
            threadfunc::DecodeAhead<Wnd>(slides[i].image_path);
            auto posted = std::make_unique<SlidePair>();
            posted->slides = std::make_shared<const SlideList>(slides);
            posted->value = pair.value;
            PostCall<Wnd>(&Wnd::OnSlideImagesCached, std::move(posted), 0);
        }
    }
}

// A game page's slide, logo and background. Start value: heap CategoryInfo
// of the page whose slide_path, logo_path and bg_path hold what to show where
// a picture cannot be had. One post at the end:
// Wnd::OnPagePicturesCached(CategoryInfo*, 0).
template <class Wnd>
void ThreadCachePagePictures(intptr_t param) {
    auto page = TakeOwned<CategoryInfo>(param);
    if (!page) return;
    threadfunc::CachePagePictures(*page);
    for (const std::wstring* path : {&page->slide_path, &page->logo_path, &page->bg_path})
        threadfunc::DecodeAhead<Wnd>(*path);
    PostCall<Wnd>(&Wnd::OnPagePicturesCached, std::move(page), 0);
}

// A game's screenshots (image_path of each image; the default detail picture
// where one cannot be had). Start value: heap GameDetailsEx. One post at the
// end: Wnd::OnGameDetailsImagesCached(GameDetailsEx*, 0).
template <class Wnd>
void ThreadCacheGameDetailsImages(intptr_t param) {
    auto details = std::make_unique<GameDetailsEx>(TakeCopy<GameDetailsEx>(param));
    threadfunc::CachePictures(details->details, threadfunc::PictureCheck::Full);
    for (const GameImage& image : details->details.images) threadfunc::DecodeAhead<Wnd>(image.image_path);
    PostCall<Wnd>(&Wnd::OnGameDetailsImagesCached, std::move(details), 0);
}

// A game page's banner pictures (image_path of each slide image; left empty
// where one cannot be had). Start value: heap CategoryDetails. One post at the
// end: Wnd::OnCategoryDetailsImagesCached(CategoryDetails*, 0).
template <class Wnd>
void ThreadCacheCategoryDetailsImages(intptr_t param) {
    auto details = std::make_unique<CategoryDetails>(TakeCopy<CategoryDetails>(param));
    threadfunc::CachePictures(*details, threadfunc::PictureCheck::NoDefault);
    PostCall<Wnd>(&Wnd::OnCategoryDetailsImagesCached, std::move(details), 0);
}

// A plugin's screenshots (as the game's). Start value: heap PluginDetailsEx.
// One post at the end to the window its request.target names:
// 0 Wnd::OnPluginDetailsImagesCached(PluginDetailsEx*, 0), 1
// PackWnd::OnDetailImagesReady(PluginDetailsEx*, 0); no post for another
// target, or for 1 while PackWnd is void.
template <class Wnd, class PackWnd = void>
void ThreadCachePluginDetailsImages(intptr_t param) {
    auto details = std::make_unique<PluginDetailsEx>(TakeCopy<PluginDetailsEx>(param));
    threadfunc::CachePictures(details->details, threadfunc::PictureCheck::Full);
    for (const PluginImage& image : details->details.images) threadfunc::DecodeAhead<Wnd>(image.image_path);
    if (details->request.target == 0) {
        PostCall<Wnd>(&Wnd::OnPluginDetailsImagesCached, std::move(details), 0);
    } else if constexpr (!std::is_void_v<PackWnd>) {
        if (details->request.target == 1)
            PostCall<PackWnd>(&PackWnd::OnDetailImagesReady, std::move(details), 0);
    }
}

// The local add-ons' icons. Start value: heap map from item key to
// PluginEntry. One post per entry, in key order:
// Wnd::OnLocalPluginIconsCached(PluginEntry* copy with plugin.icon_path set,
// std::wstring* key).
template <class Wnd>
void ThreadCacheLocalPluginIcons(intptr_t param) {
    auto entries = TakeOwned<std::map<std::wstring, PluginEntry>>(param);
    if (!entries) return;
    for (const auto& [key, entry] : *entries) {
        if (platform::StopRequestedOnThisThread()) return;
        auto copy = std::make_unique<PluginEntry>(entry);
        copy->plugin.icon_path = threadfunc::PicturesOf(entry.plugin, threadfunc::PictureCheck::Full).icon_path;
        PostCall<Wnd>(&Wnd::OnLocalPluginIconsCached, std::move(copy),
                                  std::make_unique<std::wstring>(key));
    }
}
