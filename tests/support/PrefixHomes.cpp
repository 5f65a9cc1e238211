#include "support/PrefixHomes.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PeBuilder.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"
#include "support/WowFolders.h"

namespace testsupport {

namespace {

void MakeGame(const PrefixHome& home) {
    WowFolders wow(home.prefix);
    wow.Retail();
    PeBuilder pe;
    pe.version = {1, 15, 2, 55140};
    WriteFile(home.ClassicEra() + "/WowClassic.exe", pe.Build());
    WriteAddOn(home.ClassicEra() + "/Interface/AddOns", "ClassicBar", "ClassicBar.toc", "## Version: 1.15.2\n");
}

// A tool's own Wine build, at <folder>/bin/wine.
std::string Runner(const PrefixHome& home, const std::string& folder) {
    const std::string wine = folder + "/bin/wine";
    MakeRunner(wine, home.CallsLog());
    return wine;
}

} // namespace

const std::vector<PrefixLayout>& AllPrefixLayouts() {
    static const std::vector<PrefixLayout> all = {
        PrefixLayout::Lutris,  PrefixLayout::LutrisFlatpak,  PrefixLayout::Steam,
        PrefixLayout::SteamFlatpak, PrefixLayout::Bottles, PrefixLayout::BottlesFlatpak,
        PrefixLayout::Heroic,  PrefixLayout::HeroicFlatpak,  PrefixLayout::PlayOnLinux};
    return all;
}

const char* LayoutName(PrefixLayout layout) {
    switch (layout) {
    case PrefixLayout::Default: return "Default";
    case PrefixLayout::Lutris: return "Lutris";
    case PrefixLayout::LutrisFlatpak: return "LutrisFlatpak";
    case PrefixLayout::Steam: return "Steam";
    case PrefixLayout::SteamFlatpak: return "SteamFlatpak";
    case PrefixLayout::Bottles: return "Bottles";
    case PrefixLayout::BottlesFlatpak: return "BottlesFlatpak";
    case PrefixLayout::Heroic: return "Heroic";
    case PrefixLayout::HeroicFlatpak: return "HeroicFlatpak";
    case PrefixLayout::PlayOnLinux: return "PlayOnLinux";
    }
    return "";
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    std::free(real);
    return out;
}

void MakeBarePrefix(const std::string& folder) {
    WowFolders bare(folder);
    WriteFile(folder + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
}

void MakeRunner(const std::string& path, const std::string& log) {
    // Debian's by its path: a runner may be put first on the PATH as "wine".
    static const std::string wine = [] {
        std::string found = RunOutput("command -v wine");
        while (!found.empty() && found.back() == '\n') found.pop_back();
        return found;
    }();
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"WINEPREFIX=$WINEPREFIX\" \"$0\" \"$@\" >> " + Quote(log) +
                        "\nexec " + Quote(wine) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
}

PrefixHome MakePrefixHome(PrefixLayout layout, const std::string& root, bool realWine, const std::string& config,
                          const std::string& data) {
    PrefixHome home;
    home.home = root;
    const std::string var = root + "/.var/app/";
    const std::string configHome = config.empty() ? root + "/.config" : config;
    const std::string dataHome = data.empty() ? root + "/.local/share" : data;
    switch (layout) {
    case PrefixLayout::Default:
        home.tool = "Wine";
        home.prefix = root + "/.wine";
        home.runner = Runner(home, root);
        break;
    case PrefixLayout::Lutris:
    case PrefixLayout::LutrisFlatpak: {
        const bool flatpak = layout == PrefixLayout::LutrisFlatpak;
        const std::string app = var + "net.lutris.Lutris";
        const std::string toolConfig = flatpak ? app + "/config" : configHome;
        const std::string toolData = flatpak ? app + "/data" : dataHome;
        home.tool = "Lutris";
        home.game = "魔兽世界";
        home.prefix = root + (flatpak ? "/Games/world-of-warcraft-flatpak" : "/Games/world-of-warcraft");
        home.runner = Runner(home, toolData + "/lutris/runners/wine/lutris-8.0");
        WriteFile(toolConfig + "/lutris/games/world-of-warcraft-1700000000.yml",
                  "name: 魔兽世界\ngame:\n  exe: " + home.prefix +
                      "/drive_c/Program Files (x86)/World of Warcraft/_retail_/Wow.exe\n  prefix: " + home.prefix +
                      "\n  arch: win64\nwine:\n  version: lutris-8.0\nsystem:\n  env:\n    DXVK_HUD: fps\n");
        break;
    }
    case PrefixLayout::Steam:
    case PrefixLayout::SteamFlatpak: {
        const bool flatpak = layout == PrefixLayout::SteamFlatpak;
        const std::string steam = flatpak ? var + "com.valvesoftware.Steam/.local/share/Steam" : dataHome + "/Steam";
        // The game is in a second library that the first one lists.
        const std::string library = root + (flatpak ? "/SteamLibrary-flatpak" : "/SteamLibrary");
        home.tool = "Steam";
        home.game = "World of Warcraft";
        home.prefix = library + "/steamapps/compatdata/2806012345/pfx";
        WriteFile(steam + "/steamapps/libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
                      "\"\n\t\t\"apps\" { \"228980\" \"0\" }\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library +
                      "\"\n\t}\n}\n");
        WriteFile(library + "/steamapps/appmanifest_2806012345.acf",
                  "\"AppState\"\n{\n\t\"appid\"\t\"2806012345\"\n\t\"name\"\t\"World of Warcraft\"\n}\n");
        break;
    }
    case PrefixLayout::Bottles:
    case PrefixLayout::BottlesFlatpak: {
        const std::string bottles = layout == PrefixLayout::Bottles ? dataHome + "/bottles"
                                                                    : var + "com.usebottles.bottles/data/bottles";
        home.tool = "Bottles";
        home.game = "魔兽世界";
        home.prefix = bottles + "/bottles/WoW";
        home.runner = Runner(home, bottles + "/runners/caffe-7.20");
        WriteFile(home.prefix + "/bottle.yml",
                  "Arch: win64\nName: 魔兽世界\nRunner: caffe-7.20\nEnvironment: Gaming\nDLL_Overrides: {}\n"
                  "Programs:\n  abc:\n    name: Wow\n");
        break;
    }
    case PrefixLayout::Heroic:
    case PrefixLayout::HeroicFlatpak: {
        const bool flatpak = layout == PrefixLayout::HeroicFlatpak;
        const std::string heroic = flatpak ? var + "com.heroicgameslauncher.hgl/config/heroic" : configHome + "/heroic";
        home.tool = "Heroic";
        home.game = "wow";
        home.prefix = root + (flatpak ? "/Games/Heroic/Prefixes/wow-flatpak" : "/Games/Heroic/Prefixes/wow");
        home.runner = Runner(home, heroic + "/tools/wine/Wine-GE-8");
        WriteFile(heroic + "/GamesConfig/wow.json",
                  "{\"wow\": {\"winePrefix\": \"" + home.prefix + "\", \"wineVersion\": {\"bin\": \"" + home.runner +
                      "\", \"name\": \"Wine-GE-8\", \"type\": \"wine\"}, \"language\": \"zh\"},"
                      " \"version\": \"v0\"}\n");
        break;
    }
    case PrefixLayout::PlayOnLinux: {
        const std::string pol = root + "/.PlayOnLinux";
        home.tool = "PlayOnLinux";
        home.game = "WoW";
        home.prefix = pol + "/wineprefix/WoW";
        home.runner = Runner(home, pol + "/wine/linux-amd64/8.0");
        WriteFile(home.prefix + "/playonlinux.cfg", "ARCH=amd64\nVERSION=8.0\n");
        break;
    }
    }
    if (realWine) WinePrefix::CopyBaseTo(home.prefix);
    else MakeBarePrefix(home.prefix);
    MakeGame(home);
    return home;
}

} // namespace testsupport
