#pragma once
// The worker that fills the local add-on page: it makes sure the catalogue
// of the page's game version is at hand (the answer cache of g_Data, else a
// request) and hands it to the page, which scans the AddOns folder against
// it on the UI thread (install/LocalPluginScan.h):
//
//     m_threads.StartThread(&ThreadLocalPluginList<CMainWnd>, std::make_unique<PluginEntry>(request));
//
// The request is a PluginEntry with plugin.category_id (the game page),
// game_version (the executable's file version, "%d.%d.%d.%d" or "") and
// game_path (the executable) set; the worker owns it and hands it on. It
// posts one call to the registered window of class Wnd:
//   Wnd::OnLocalPluginCatalog(PluginEntry* request, std::string* catalogue)
//       the catalogue text itself, so that another game's request in
//       between cannot take it out of the one-entry cache first;
//       the page then runs
//           install::ScanLocalPlugins(*request,
//               g_Data.ParsePluginText(*catalogue, category, version, path))
//   Wnd::OnLocalPluginListFailed(PluginEntry* request, std::wstring* message)
//       kFetchFailed or kCatalogueEmpty.
// Both arguments belong to the handler.
#include <cstdint>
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

} // namespace install

template <class Wnd>
void ThreadLocalPluginList(intptr_t param) {
    std::unique_ptr<PluginEntry> request(reinterpret_cast<PluginEntry*>(param));
    if (!request) return;
    auto text = std::make_unique<std::string>();
    const wchar_t* failure = nullptr;
    if (!install::LocalCatalogueText(request->plugin.category_id, request->game_version, *text))
        failure = install::kFetchFailed;
    else if (text->empty())
        failure = install::kCatalogueEmpty;
    if (failure)
        threadfunc::PostCall<Wnd>(&Wnd::OnLocalPluginListFailed, std::move(request),
                                  std::make_unique<std::wstring>(failure));
    else
        threadfunc::PostCall<Wnd>(&Wnd::OnLocalPluginCatalog, std::move(request), std::move(text));
}
