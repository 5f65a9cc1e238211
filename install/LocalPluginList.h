#pragma once
// The worker that fills the local add-on page: it makes sure the catalogue
// of the page's game version is at hand (the answer cache of g_Data, else a
// request), scans the game's AddOns folder against it
// (install/LocalPluginScan.h) and hands the page the add-ons it found, so
// that neither the parse nor a slow disk holds the UI thread:
//
//     m_threads.StartThread(&ThreadLocalPluginList<CMainWnd>, std::make_unique<PluginEntry>(request));
//
// The request is a PluginEntry with plugin.category_id (the game page),
// game_version (the executable's file version, "%d.%d.%d.%d" or "") and
// game_path (the executable) set; the worker owns it and hands it on. It
// posts one call to the registered window of class Wnd:
//   Wnd::OnLocalPluginCatalog(std::unique_ptr<PluginEntry> request,
//                             std::unique_ptr<std::map<std::wstring, PluginEntry>> found)
//       the add-ons of the game that the catalogue knows, by item key
//       (install::ScanLocalPlugins);
//   Wnd::OnLocalPluginListFailed(std::unique_ptr<PluginEntry> request,
//                                std::unique_ptr<std::wstring> message)
//       kFetchFailed or kCatalogueEmpty.
// Both arguments belong to the handler. A worker asked to stop posts nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "api/ThreadFuncCatalog.h"
#include "core/Records.h"

namespace install {

inline constexpr const wchar_t* kFetchFailed = L"网络错误，获取数据失败！";
inline constexpr const wchar_t* kCatalogueEmpty = L"本地插件列表为空！";

// The request of a refresh of the game page pageKey (its category id) for the
// executable exe: its file version ("%d.%d.%d.%d", "" without a version
// block) and its path.
PluginEntry LocalPluginRequest(const std::wstring& pageKey, const std::wstring& exe);

// The executable chosen for a game page, remembered in "config.ini" only
// once it passed the path check (a World of Warcraft executable with an
// AddOns folder); false, and nothing written, when it did not.
bool RememberLocalPluginGame(const std::wstring& pageKey, const std::wstring& exe);
// The executable remembered for the game page while it still is one; ""
// when none was remembered or it no longer passes the path check.
std::wstring RememberedLocalPluginGame(const std::wstring& pageKey);

// The catalogue text of a game version: the cached answer when the cache
// holds one for these keys, else the service's (which the request stores
// in the cache). False when the service could not be asked.
bool LocalCatalogueText(const std::wstring& categoryId, const std::wstring& gameVersion, std::string& text);

// The add-ons of the request's game that the catalogue text holds, by item
// key (install::ScanLocalPlugins of the parsed catalogue).
std::map<std::wstring, PluginEntry> LocalPluginsOf(const PluginEntry& request, const std::string& catalogue);

} // namespace install

template <class Wnd>
void ThreadLocalPluginList(intptr_t param) {
    std::unique_ptr<PluginEntry> request = TakeOwned<PluginEntry>(param);
    if (!request) return;
    std::string text;
    const wchar_t* failure = nullptr;
    if (!install::LocalCatalogueText(request->plugin.category_id, request->game_version, text))
        failure = install::kFetchFailed;
    else if (text.empty())
        failure = install::kCatalogueEmpty;
    if (failure) {
        PostCall<Wnd>(&Wnd::OnLocalPluginListFailed, std::move(request), std::make_unique<std::wstring>(failure));
        return;
    }
    auto found = std::make_unique<std::map<std::wstring, PluginEntry>>(install::LocalPluginsOf(*request, text));
    PostCall<Wnd>(&Wnd::OnLocalPluginCatalog, std::move(request), std::move(found));
}
