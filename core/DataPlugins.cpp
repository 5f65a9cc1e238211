// The cached local add-on list: the getGamesLocalPlugins answer that the
// answer cache holds, turned into add-on records by lower-cased name. The add-on
// queues ask for the same game again and again, so the last parse is kept.
#include "core/Data.h"

namespace {

std::wstring LowerAsciiName(std::wstring name) {
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    return name;
}

} // namespace

std::map<std::wstring, PluginEntry> CData::ParsePluginList(const std::wstring& categoryId,
                                                           const std::wstring& gameVersion,
                                                           const std::wstring& gamePath) {
    std::string text = GetCachedResponse(categoryId, gameVersion);

    std::map<std::wstring, PluginEntry> result;
    {
        std::lock_guard<std::mutex> g(m_memoLock);
        if (text.empty()) {
            m_memoText.clear();
            m_memoMap.clear();
            return {};
        }
        if (text != m_memoText) {
            m_memoText.clear();
            m_memoMap.clear();
            Json::Value root;
            if (!ParseAnswer(text, root)) return {};
            if (root.isArray()) {
                for (const Json::Value& element : root) {
                    PluginEntry entry;
                    entry.plugin.category_id = categoryId;
                    entry.game_version = gameVersion;
                    if (!ReadLocalPluginRecord(element, entry.plugin)) continue;
                    m_memoMap[LowerAsciiName(entry.plugin.name)] = std::move(entry);
                }
            }
            m_memoText = text;
        }
        result = m_memoMap;
    }
    // The memo is shared by every caller of the same answer; each caller's
    // entries belong to the game it asked for.
    for (auto& [name, entry] : result) entry.game_path = gamePath;
    return result;
}
