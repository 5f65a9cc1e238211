#pragma once
// Homes laid out as each game manager lays out its Wine prefixes, native and
// Flatpak, each holding a World of Warcraft (retail and classic era, with
// their add-ons) in the prefix the tool records. Where the tool names a Wine
// build of its own, that build is a runner script that appends its
// WINEPREFIX, its own path and its arguments to calls.log in the home and then
// runs Debian's wine, so that a test sees which Wine ran in which prefix.
// The default layout is the prefix no tool made, ~/.wine, with a runner at
// ~/bin/wine that a test puts first on the PATH in place of Debian's.
#include <string>
#include <vector>

namespace testsupport {

enum class PrefixLayout { Default, Lutris, LutrisFlatpak, Steam, SteamFlatpak, Bottles, BottlesFlatpak, Heroic,
                          HeroicFlatpak, PlayOnLinux };

struct PrefixHome {
    std::string home;     // the folder given
    std::string prefix;   // the tool's prefix folder
    std::string runner;   // the tool's own wine, empty when it names none
    std::string tool;     // "Lutris", ...; "Wine" for the default one
    std::string game;     // what the tool calls the game
    std::string Retail() const { return prefix + "/drive_c/Program Files (x86)/World of Warcraft/_retail_"; }
    std::string ClassicEra() const { return prefix + "/drive_c/Program Files (x86)/World of Warcraft/_classic_era_"; }
    std::string CallsLog() const { return home + "/calls.log"; }
};

// All the game managers' layouts (the default one left out), for tables of cases.
const std::vector<PrefixLayout>& AllPrefixLayouts();
const char* LayoutName(PrefixLayout layout);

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

} // namespace testsupport
