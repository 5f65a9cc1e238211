#pragma once
// World of Warcraft game folders inside a Wine-style prefix, built per test:
// the add-ons, accounts and game data the local add-on page and the
// one-click packs work on. Every name below is what the disk holds; some
// differ in letter case from the catalogue's names on purpose.
#include <string>

namespace testsupport {

class WowFolders {
public:
    // A prefix below root: drive_c/ and dosdevices/ with the c: and z: links;
    // or the games in the prefix at root when it is a prefix already.
    explicit WowFolders(const std::string& root);

    const std::string& Prefix() const { return m_prefix; }

    // The retail game, "drive_c/Program Files (x86)/World of Warcraft/_retail_"
    // with Wow.exe of version 10.2.0.52607; returns the executable's path.
    //   Interface/AddOns (the add-ons of the stand-in's category 2):
    //     QueloraBar/QueloraBar.toc     "## Version: 1.9.9", LF
    //     damagemeter/DamageMeter.toc   CR LF, a 600-byte notes line, then
    //                                   "## version:1.9"
    //     GRIDFRAMES/GridFrames.TOC     "## VERSION: v1.2-beta"
    //     MapCoords/MapCoords.toc       "## Version: 3.0"
    //     bagsorter/bagsorter.toc       no version line
    //     RaidTools/RaidTools.toc       "## Version: 4.2"
    //     QuestHelper/                  no .toc file
    //     Unlisted/Unlisted.toc         an add-on the catalogue does not know
    //   WTF/Account/A, B, C             config-cache.wtf and
    //                                   SavedVariables/QueloraBar.lua each,
    //                                   naming their account
    //   Data/common.mpq, patch.mpq, readme.txt, enUS/locale.mpq
    //   Fonts/old.ttf
    std::string Retail();
    // The classic game under the WinterspringLauncher, "drive_c/WS":
    // WinterspringLauncher.exe of version 1.15.2.55140 and
    // game-client/_classic_era_/Interface/AddOns/ClassicBar ("## Version: 1.15.2");
    // returns the launcher's path.
    std::string Classic();

    // The folders of the retail game.
    std::string RetailGame() const;
    std::string RetailAddOns() const { return RetailGame() + "/Interface/AddOns"; }

private:
    std::string m_prefix;
};

// Writes an add-on folder below addOns holding one .toc file.
void WriteAddOn(const std::string& addOns, const std::string& folder, const std::string& tocName,
                const std::string& toc);

} // namespace testsupport
