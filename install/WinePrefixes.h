#pragma once
// The Wine prefixes a player has: the default one ($WINEPREFIX, else
// ~/.wine) and those the game managers made, each with what its tool records
// of it (the game's name, the Wine build the tool runs it with). A prefix is
// a folder holding "system.reg", "user.reg" and "drive_c".
//
// The tools' records are read as hostile files (install/ToolRecords.h): a
// record or prefix that cannot be used is skipped, the reason logged, and the
// search goes on.
#include <string>
#include <vector>

namespace install {

enum class PrefixTool { Wine, Lutris, Steam, Bottles, Heroic, PlayOnLinux };

struct WinePrefix {
    std::string folder;  // resolved, without a trailing "/"
    PrefixTool tool = PrefixTool::Wine;
    std::string game;    // the tool's name for the game or bottle (UTF-8); may be empty
    // The Wine program the tool runs this prefix with; empty when it names
    // none (or names one that is not there).
    std::string wine;
    // The tool runs the prefix with Debian's own wine.
    bool systemWine = false;
    // Made by Steam's Proton: only Steam may start its programs.
    bool proton = false;
    // Folders of the prefix's games outside drive_c (the tool's game folder,
    // the folder of the executable it records).
    std::vector<std::string> gameFolders;
};

// Where the search looks: the user's folders and the default prefix.
struct PrefixPlaces {
    std::string home;
    std::string configHome;
    std::string dataHome;
    std::string defaultPrefix;
    static PrefixPlaces FromEnvironment();
    bool operator==(const PrefixPlaces&) const = default;
};

struct PrefixSearch {
    std::vector<WinePrefix> prefixes;  // the default one first, each folder once
    std::vector<std::string> skipped;  // "<path>: <reason>" for each one left out
};

// Looks in every place the tools keep their prefixes, native and Flatpak.
PrefixSearch FindWinePrefixes(const PrefixPlaces& places);

// A copy of the prefixes of the last search, on any thread: a search on
// another thread (a folder window opening) replaces the list while the
// caller goes through its copy. The first call, and one after the user's
// folders changed, searches on the calling thread.
std::vector<WinePrefix> KnownWinePrefixes();
// Searches now on the calling thread, logs what was skipped, and keeps the
// result for KnownWinePrefixes.
void RefreshWinePrefixes();
// The same on a worker of its own (a folder chooser opening), so that the
// caller does not wait for the disk.
void RefreshWinePrefixesInBackground();

// The prefix that holds path (inside its folder or one of its game folders,
// the closest one winning); the default prefix when none does, and nullptr
// when there is none at all.
const WinePrefix* PrefixHolding(const std::vector<WinePrefix>& prefixes, const std::string& path);

// Whether folder is one of the known prefixes, its drive_c or a folder one
// of its drive letters stands for, or holds one of them: such a folder is
// never a game's own, and never goes whole.
bool IsPrefixGuarded(const std::string& folder);

// "Lutris", "Steam", ...
std::wstring ToolName(PrefixTool tool);
// How the player knows the prefix: "Lutris: 魔兽世界", "Steam: World of Warcraft".
std::wstring PrefixLabel(const WinePrefix& prefix);

// A World of Warcraft executable found in a prefix.
struct FoundGame {
    std::wstring label;  // PrefixLabel, with the game's flavour folder when the prefix has several
    std::wstring exe;    // Linux path
    std::string prefix;  // the prefix's folder
};
// Every World of Warcraft in the prefixes: the usual install folders of
// drive_c and the tools' game folders, each flavour ("_retail_",
// "_classic_era_", ...) once. A game in two prefixes is found twice.
std::vector<FoundGame> FindWowGames(const std::vector<WinePrefix>& prefixes);

} // namespace install
