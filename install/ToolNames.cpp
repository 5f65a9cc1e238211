/*
 * Fills a map from the ids that game managers use to the names they show, with one reader for each
 * kind of source. Each reader loads its file through ReadToolRecord, parses it, and adds entries
 * only once the whole file has parsed. The map is never cleared, so several files can be read into
 * one; emplace keeps the name that an id got first.
 */
#include "install/ToolNames.h"

#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "install/ToolRecords.h"

namespace install {

bool ReadLutrisNames(const std::string& database, GameNames& names, std::string& why) {
    std::string bytes;
    std::vector<std::vector<std::string>> rows;
    if (!ReadToolRecord(database, bytes, why, kToolLibraryLimit) ||
        !QueryToolDatabase(bytes, "SELECT configpath, directory, name FROM games", rows, why))
        return false;
    for (const std::vector<std::string>& row : rows) {
        if (row.size() != 3 || row[2].empty()) continue;
        // Both the configuration and the folder lead to the name: "doom-1", "/games/doom", "Doom"
        // gives two entries. An empty key is left out, since unrelated games would share it.
        for (size_t key = 0; key < 2; ++key)
            if (!row[key].empty()) names.emplace(row[key], row[2]);
    }
    return true;
}

bool ReadHeroicTitles(const std::string& file, GameNames& names, std::string& why) {
    std::string bytes;
    Json::Value root;
    if (!ReadToolRecord(file, bytes, why, kToolLibraryLimit) || !ParseJson(bytes, root, why)) return false;
    if (!root.isObject()) {
        why = "not an object";
        return false;
    }
    // Epic's and Amazon's caches list "library", GOG's and the side-loaded "games".
    for (const char* list : {"library", "games"}) {
        const Json::Value& games = root[list];
        if (!games.isArray()) continue;
        for (const Json::Value& game : games) {
            // The object test comes first because jsoncpp rejects a lookup by name in a text or
            // number.
            if (!game.isObject() || !game["app_name"].isString() || !game["title"].isString()) continue;
            if (!game["title"].asString().empty()) names.emplace(game["app_name"].asString(), game["title"].asString());
        }
    }
    return true;
}

bool ReadSteamShortcuts(const std::string& file, GameNames& names, std::string& why) {
    std::string bytes;
    RecordTree tree;
    if (!ReadToolRecord(file, bytes, why) || !ParseBinaryKeyValues(bytes, tree, why)) return false;
    for (const auto& [index, shortcut] : tree.NoCase("shortcuts").children) {
        const std::string& id = shortcut.NoCase("appid").text;
        const std::string& name = shortcut.NoCase("AppName").text;
        if (id.empty() || name.empty()) continue;
        // Kept as a signed number; its folder is named by the same 32 bits unsigned.
        char* end = nullptr;
        const long long value = std::strtoll(id.c_str(), &end, 10);
        if (*end) continue;
        // The cast keeps the low 32 bits: "-1294967296" becomes "3000000000".
        names.emplace(std::to_string(static_cast<uint32_t>(value)), name);
    }
    return true;
}

} // namespace install
