#pragma once
// Homes laid out as each game manager lays out its Wine prefixes, native and
// Flatpak, each holding a World of Warcraft (retail and classic era, with
// their add-ons) in the prefix the tool records, written as the tool writes
// it. Where the tool names a Wine build of its own, that build is a runner
// script that appends its WINEPREFIX, its own path and its arguments to
// calls.log in the home and then runs Debian's wine, so that a test sees
// which Wine ran in which prefix. The default layout is the prefix no tool
// made, ~/.wine, with a runner at ~/bin/wine that a test puts first on the
// PATH in place of Debian's.
//
//   Lutris          prefix "~/Games/...", no Wine of the game's own: the
//                   default runner of runners/wine.yml; its name in pga.db
//   LutrisFlatpak   absolute prefix, the game's own runner, pga.db
//   Steam           a library on another disk listed by libraryfolders.vdf,
//                   with a space in its path; the app manifest names it
//   SteamFlatpak    a game added to Steam by hand: shortcuts.vdf names it
//   Bottles(Flatpak) bottle.yml's Name and Runner
//   Heroic          "winePrefix": "~/...", a side-loaded game's title
//   HeroicFlatpak   absolute prefix, its title in the Epic library cache
//   HeroicProton    a game Heroic runs with Proton (prefix in "pfx")
//   HeroicPrefixes  only Heroic's prefixes folder, no record names it
//   PlayOnLinux     its version's Wine
//   NonUtf8         PlayOnLinux, the prefix's folder named in GBK bytes
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

enum class PrefixLayout { Default, Lutris, LutrisFlatpak, Steam, SteamFlatpak, Bottles, BottlesFlatpak, Heroic,
                          HeroicFlatpak, HeroicProton, HeroicPrefixes, PlayOnLinux, NonUtf8 };

struct PrefixHome {
    std::string home;     // the folder given
    std::string prefix;   // the tool's prefix folder
    std::string runner;   // the tool's own wine, empty when it names none
    std::string tool;     // "Lutris", ...; "Wine" for the default one
    std::string game;     // what the tool calls the game, as the client shows it
    bool proton = false;  // only the tool may start its programs
    std::string Retail() const { return prefix + "/drive_c/Program Files (x86)/World of Warcraft/_retail_"; }
    std::string ClassicEra() const { return prefix + "/drive_c/Program Files (x86)/World of Warcraft/_classic_era_"; }
    std::string CallsLog() const { return home + "/calls.log"; }
};

// All the game managers' layouts (the default one left out), for tables of cases.
const std::vector<PrefixLayout>& AllPrefixLayouts();
const char* LayoutName(PrefixLayout layout);
// How GoogleTest shows a layout.
inline void PrintTo(PrefixLayout layout, std::ostream* out) { *out << LayoutName(layout); }

// Builds the layout below home: with realWine, its prefix is a copy of the
// one wineboot made (WinePrefix::Base); else a prefix of files only. The
// native tools keep their records under config and data (default: home's
// .config and .local/share). Each layout's prefix has a folder of its own,
// so that every layout fits into one home.
PrefixHome MakePrefixHome(PrefixLayout layout, const std::string& home, bool realWine = false,
                          const std::string& config = {}, const std::string& data = {});

// A prefix of files only (system.reg, user.reg, drive_c, the c: and z: links).
void MakeBarePrefix(const std::string& folder);

// The path with every link resolved, as the search names a prefix; empty
// when it does not exist.
std::string RealPath(const std::string& path);

// A runner script at path that records into log and runs Debian's wine.
void MakeRunner(const std::string& path, const std::string& log);

// Lutris's database at path, naming the games: configuration name → name.
void MakeLutrisDatabase(const std::string& path, const std::vector<std::pair<std::string, std::string>>& games);

// Binary KeyValues of Steam's shortcuts.vdf naming one game added by hand.
std::string SteamShortcuts(uint32_t appid, const std::string& name, const std::string& exe);

} // namespace testsupport
