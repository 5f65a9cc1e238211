#pragma once
// The names the game managers show for their games, where their records of
// a prefix name the game only by an id: Lutris's database, Heroic's library
// files, Steam's shortcuts of games it did not sell. Each file is read as a
// hostile one (install/ToolRecords.h); a reader that gives up keeps the
// names read before and says why.
#include <map>
#include <string>

namespace install {

using GameNames = std::map<std::string, std::string>;

// Lutris's database (pga.db): each game's configuration ("<slug>-<time>",
// the name of its .yml without the ending) and its folder → its name.
bool ReadLutrisNames(const std::string& database, GameNames& names, std::string& why);

// A library file of Heroic (store_cache/*_library.json,
// sideload_apps/library.json): each game's app name → its title.
bool ReadHeroicTitles(const std::string& file, GameNames& names, std::string& why);

// A Steam user's config/shortcuts.vdf: the id of each game added by hand
// (the name of its compatdata folder) → the name the player gave it.
bool ReadSteamShortcuts(const std::string& file, GameNames& names, std::string& why);

} // namespace install
