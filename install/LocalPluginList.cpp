/*
 * Supplies the steps that fill the local add-on page: build a request, get the catalogue text,
 * then parse it and match it against the disk. ThreadLocalPluginList runs the last two in that
 * order, while g_Data holds the cached answers and remembered game paths.
 */
#include "install/LocalPluginList.h"

#include "api/ThreadFuncLocalPlugins.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/LocalPluginScan.h"

namespace install {

PluginEntry LocalPluginRequest(const std::wstring& pageKey, const std::wstring& exe) {
    PluginEntry request;
    request.plugin.category_id = pageKey;
    request.game_version = GetFileVersionString(exe);
    request.game_path = exe;
    return request;
}

bool RememberLocalPluginGame(const std::wstring& pageKey, const std::wstring& exe) {
    // The path is tested first, so a rejected executable never reaches the setter.
    return !GetAddOnsFolder(exe).empty() && g_Data.SetLocalPluginGamePath(pageKey, exe);
}

std::wstring RememberedLocalPluginGame(const std::wstring& pageKey) {
    std::wstring exe = g_Data.GetLocalPluginGamePath(pageKey);
    return GetAddOnsFolder(exe).empty() ? std::wstring() : exe;
}

bool LocalCatalogueText(const std::wstring& categoryId, const std::wstring& gameVersion, std::string& text) {
    text = g_Data.GetCachedResponse(categoryId, gameVersion);
    // An empty cached text counts as no answer and leads to a request.
    return !text.empty() || FetchGamesLocalPlugins(categoryId, gameVersion, text);
}

std::map<std::wstring, PluginEntry> LocalPluginsOf(const PluginEntry& request, const std::string& catalogue) {
    return ScanLocalPlugins(request, g_Data.ParsePluginText(catalogue, request.plugin.category_id,
                                                            request.game_version, request.game_path));
}

} // namespace install
