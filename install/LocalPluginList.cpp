#include "install/LocalPluginList.h"

#include "api/ThreadFuncLocalPlugins.h"
#include "core/Globals.h"

namespace install {

bool LocalCatalogueText(const std::wstring& categoryId, const std::wstring& gameVersion, std::string& text) {
    text = g_Data.GetCachedResponse(categoryId, gameVersion);
    return !text.empty() || FetchGamesLocalPlugins(categoryId, gameVersion, text);
}

} // namespace install
