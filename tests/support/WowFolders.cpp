/*
 * Builds imitation game folders out of small files, relying on WriteFile to create the folders on
 * the way. The constructor prepares the prefix; Retail() and Classic() then each add one game
 * below it and return the path of its executable. Executables are built with a chosen version,
 * while archives and fonts are only short texts.
 */
#include "support/WowFolders.h"

#include <unistd.h>

#include "support/PeBuilder.h"
#include "support/TempDir.h"

namespace testsupport {

namespace {

std::string Executable(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    PeBuilder pe;
    pe.version = {a, b, c, d};
    return pe.Build();
}

// Both files carry the account's name, so a test can tell whose copy it is reading: for "B" the
// profile is "B".
void WriteAccount(const std::string& game, const std::string& name) {
    const std::string account = game + "/WTF/Account/" + name;
    WriteFile(account + "/config-cache.wtf", "SET accountName \"" + name + "\"\nSET uiScale \"1.0\"\n");
    WriteFile(account + "/SavedVariables/QueloraBar.lua", "QueloraBarDB = { [\"profile\"] = \"" + name + "\" }\n");
}

} // namespace

// The presence of system.reg decides: a second object on the same root finds the first one's file
// and leaves the prefix as it is.
WowFolders::WowFolders(const std::string& root) : m_prefix(root) {
    // A real prefix (one wineboot made) keeps its own files.
    if (::access((m_prefix + "/system.reg").c_str(), F_OK) == 0) return;
    WriteFile(m_prefix + "/drive_c/windows/win.ini", "");
    WriteFile(m_prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    // Creates dosdevices, since symlink makes no parent folders for the two links.
    WriteFile(m_prefix + "/dosdevices/.keep", "");
    ::symlink("../drive_c", (m_prefix + "/dosdevices/c:").c_str());
    ::symlink("/", (m_prefix + "/dosdevices/z:").c_str());
}

std::string WowFolders::RetailGame() const {
    return m_prefix + "/drive_c/Program Files (x86)/World of Warcraft/_retail_";
}

// The .toc name is passed apart from the folder so their letter case can differ; the Lua file
// follows the folder, so damagemeter gets DamageMeter.toc and damagemeter.lua.
void WriteAddOn(const std::string& addOns, const std::string& folder, const std::string& tocName,
                const std::string& toc) {
    WriteFile(addOns + "/" + folder + "/" + tocName, toc);
    WriteFile(addOns + "/" + folder + "/" + folder + ".lua", "-- " + folder + "\n");
}

std::string WowFolders::Retail() {
    const std::string game = RetailGame();
    WriteFile(game + "/Wow.exe", Executable(10, 2, 0, 52607));
    const std::string addOns = RetailAddOns();
    WriteAddOn(addOns, "QueloraBar", "QueloraBar.toc", "## Interface: 100200\n## Title: QueloraBar\n## Version: 1.9.9\n");
    // The notes push the version line to byte 634 (22 for the first line, 612 for the second), out
    // of reach of a reader that stops after 512.
    WriteAddOn(addOns, "damagemeter", "DamageMeter.toc",
               "## Interface: 100200\r\n## Notes: " + std::string(600, 'n') + "\r\n## version:1.9\r\n");
    WriteAddOn(addOns, "GRIDFRAMES", "GridFrames.TOC", "## Title: Grid Frames\n## VERSION: v1.2-beta\n");
    WriteAddOn(addOns, "MapCoords", "MapCoords.toc", "## Version: 3.0\n");
    WriteAddOn(addOns, "bagsorter", "bagsorter.toc", "## Title: BagSorter\n## Author: Quelora\n");
    WriteAddOn(addOns, "RaidTools", "RaidTools.toc", "## Version: 4.2\n");
    // Written directly, because WriteAddOn would add a .toc.
    WriteFile(addOns + "/QuestHelper/QuestHelper.lua", "-- no toc\n");
    WriteAddOn(addOns, "Unlisted", "Unlisted.toc", "## Version: 1.0\n");
    for (const char* account : {"A", "B", "C"}) WriteAccount(game, account);
    WriteFile(game + "/Data/common.mpq", "MPQ common\n");
    WriteFile(game + "/Data/patch.mpq", "MPQ patch\n");
    WriteFile(game + "/Data/readme.txt", "not an archive\n");
    // One level deeper than the other archives, so only a search that descends finds it.
    WriteFile(game + "/Data/enUS/locale.mpq", "MPQ locale\n");
    WriteFile(game + "/Fonts/old.ttf", "old font\n");
    return game + "/Wow.exe";
}

std::string WowFolders::Classic() {
    const std::string launcher = m_prefix + "/drive_c/WS";
    // The version belongs to the launcher; no executable is written under game-client, where the
    // add-ons lie.
    WriteFile(launcher + "/WinterspringLauncher.exe", Executable(1, 15, 2, 55140));
    WriteAddOn(launcher + "/game-client/_classic_era_/Interface/AddOns", "ClassicBar", "ClassicBar.toc",
               "## Version: 1.15.2\n");
    return launcher + "/WinterspringLauncher.exe";
}

} // namespace testsupport
