/*
 * Builds a fake home for one game manager's layout: the tool's own records, a Wine prefix, a
 * logging runner where the tool has one, and a game inside the prefix. MakePrefixHome drives it:
 * its switch picks the paths and writes the records, then the prefix is filled, then MakeGame adds
 * the game. The returned PrefixHome is filled on the way and read by the helpers, so its fields
 * must be set before the steps that build on them. The remaining functions write single pieces,
 * which a test can also make alone.
 */
#include "support/PrefixHomes.h"

#include <glib.h>
#include <sqlite3.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PeBuilder.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"
#include "support/WowFolders.h"

namespace testsupport {

namespace {

// Expects home.prefix to be filled already. The classic era program is a generated image whose
// version, 1.15.2.55140, agrees with the 1.15.2 in the add-on's toc file.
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
    // Listed by hand: a new layout reaches the tests that loop over this table only once it is
    // added here.
    static const std::vector<PrefixLayout> all = {
        PrefixLayout::Lutris,         PrefixLayout::LutrisFlatpak, PrefixLayout::Steam,
        PrefixLayout::SteamFlatpak,   PrefixLayout::Bottles,       PrefixLayout::BottlesFlatpak,
        PrefixLayout::Heroic,         PrefixLayout::HeroicFlatpak, PrefixLayout::HeroicProton,
        PrefixLayout::HeroicPrefixes, PrefixLayout::PlayOnLinux,   PrefixLayout::NonUtf8};
    return all;
}

const char* LayoutName(PrefixLayout layout) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // layout without a name. The empty string after the switch is for values outside the enum.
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
    case PrefixLayout::HeroicProton: return "HeroicProton";
    case PrefixLayout::HeroicPrefixes: return "HeroicPrefixes";
    case PrefixLayout::PlayOnLinux: return "PlayOnLinux";
    case PrefixLayout::NonUtf8: return "NonUtf8";
    }
    return "";
}

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result itself, so it is freed here. On failure
    // it returns null, which becomes the empty string, and free accepts null.
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    std::free(real);
    return out;
}

void MakeBarePrefix(const std::string& folder) {
    // The object is not used again; it is made for what its constructor lays down. The user.reg
    // written next marks the prefix as 64-bit.
    WowFolders bare(folder);
    WriteFile(folder + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
}

void MakeRunner(const std::string& path, const std::string& log) {
    // Debian's by its path: a runner may be put first on the PATH as "wine".
    static const std::string wine = [] {
        // Looked up once, on the first call, and kept for the whole run. That call has to come
        // before a test puts a runner first on the PATH, or the lookup would find the runner and
        // the scripts would start it instead of the real Wine.
        std::string found = RunOutput("command -v wine");
        while (!found.empty() && found.back() == '\n') found.pop_back();
        return found;
    }();
    // printf repeats its format for each argument, so every value gets a line of its own. Running
    // the script with the arguments a and b under WINEPREFIX=/p appends four lines: WINEPREFIX=/p,
    // the script's path, a, b. exec then replaces the shell, so the caller gets Wine's own exit
    // status.
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"WINEPREFIX=$WINEPREFIX\" \"$0\" \"$@\" >> " + Quote(log) +
                        "\nexec " + Quote(wine) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
}

void MakeLutrisDatabase(const std::string& path, const std::vector<std::pair<std::string, std::string>>& games) {
    // SQLite creates the database file but not the folders above it.
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot make " + path);
    // The columns Lutris's games table has that the client reads, among others of its own.
    std::string sql = "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, "
                      "directory TEXT, installed INTEGER, configpath TEXT);";
    for (const auto& [config, name] : games) {
        // %Q puts the text in quotes and doubles any quote inside it, so names may hold
        // apostrophes. The slug is the configuration name up to its last hyphen:
        // world-of-warcraft-1700000000 gives world-of-warcraft, while configpath keeps the whole
        // name.
        char* row = sqlite3_mprintf("INSERT INTO games (name, slug, runner, installed, configpath) "
                                    "VALUES (%Q, %Q, 'wine', 1, %Q);",
                                    name.c_str(), config.substr(0, config.rfind('-')).c_str(), config.c_str());
        sql += row;
        sqlite3_free(row);
    }
    // Creates the table and adds the rows in one go, so a database that already has a games table
    // makes this fail. The result is kept so that the database is closed before the throw.
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (result != SQLITE_OK) throw std::runtime_error("cannot fill " + path);
}

std::string SteamShortcuts(uint32_t appid, const std::string& name, const std::string& exe) {
    // One string field: type byte, key, NUL, value, NUL.
    auto text = [](char type, const std::string& key, const std::string& value) {
        return std::string(1, type) + key + '\0' + value + '\0';
    };
    // The id goes in as four raw bytes, lowest first: 3141592653 is 0xBB40E64D and is written as
    // 4D E6 40 BB.
    std::string id(4, '\0');
    for (int i = 0; i < 4; ++i) id[static_cast<size_t>(i)] = static_cast<char>((appid >> (8 * i)) & 0xFF);
    // The lengths are given because a literal with NULs inside would otherwise end at the first
    // one. "\0" and "0\0" are apart so that the digit does not join the octal escape, and "\x02"
    // is apart from "appid" because its a would count as a hex digit. The four closing 08 bytes
    // end tags, entry 0, shortcuts and the outermost level.
    return std::string("\0shortcuts\0", 11) + std::string("\0" "0\0", 3) + std::string("\x02") + "appid" + '\0' +
           id + text('\x01', "AppName", name) + text('\x01', "Exe", exe) + text('\x01', "StartDir", "\"/\"") +
           std::string("\0tags\0", 6) + "\x08" + "\x08" + "\x08" + "\x08";
}

PrefixHome MakePrefixHome(PrefixLayout layout, const std::string& root, bool realWine, const std::string& config,
                          const std::string& data) {
    PrefixHome home;
    // Set before any Runner call, because the runner's log path is built from it.
    home.home = root;
    const std::string var = root + "/.var/app/";
    // The Flatpak layouts use neither of these two folders; their records go below .var/app.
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
        const std::string folder = flatpak ? "Games/world-of-warcraft-flatpak" : "Games/world-of-warcraft";
        home.tool = "Lutris";
        home.game = "魔兽世界";
        home.prefix = root + "/" + folder;
        home.runner = Runner(home, toolData + "/lutris/runners/wine/lutris-8.0");
        // Lutris names the game in its database only; a game that keeps the
        // default runner names no Wine of its own.
        MakeLutrisDatabase(toolData + "/lutris/pga.db", {{"world-of-warcraft-1700000000", home.game}});
        // The native form starts with "~", so it names the same folder as home.prefix only when
        // the reader's home is root. The exe path is absolute in both forms.
        const std::string written = flatpak ? home.prefix : "~/" + folder;
        WriteFile(toolConfig + "/lutris/games/world-of-warcraft-1700000000.yml",
                  "game:\n  exe: " + home.prefix +
                      "/drive_c/Program Files (x86)/World of Warcraft/_retail_/Wow.exe\n  prefix: " + written +
                      "\n  arch: win64\n" + (flatpak ? "wine:\n  version: lutris-8.0\n" : "") +
                      "system:\n  env:\n    DXVK_HUD: fps\n");
        // The version must equal the folder name of the runner made above, since this name is the
        // only link to it.
        if (!flatpak) WriteFile(toolConfig + "/lutris/runners/wine.yml", "wine:\n  version: lutris-8.0\n");
        break;
    }
    case PrefixLayout::Steam:
    case PrefixLayout::SteamFlatpak: {
        const bool flatpak = layout == PrefixLayout::SteamFlatpak;
        const std::string steam = flatpak ? var + "com.valvesoftware.Steam/.local/share/Steam" : dataHome + "/Steam";
        // The game is in a second library that the first one lists.
        const std::string library = root + (flatpak ? "/Steam Library-flatpak" : "/Steam Library");
        home.tool = "Steam";
        home.game = "World of Warcraft";
        home.proton = true;
        // Only the first library has an "apps" list. The entry for the one holding the game has a
        // path and nothing more, so the game does not show up in this file.
        WriteFile(steam + "/steamapps/libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
                      "\"\n\t\t\"apps\" { \"228980\" \"0\" }\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library +
                      "\"\n\t}\n}\n");
        if (flatpak) {
            // Added to Steam by hand: its prefix is named by the shortcut's id.
            home.prefix = library + "/steamapps/compatdata/3141592653/pfx";
            // The id must be the same number as the compatdata folder above. It is larger than
            // 2147483647, so it fits an unsigned 32-bit integer but not a signed one.
            WriteFile(steam + "/userdata/12345678/config/shortcuts.vdf",
                      SteamShortcuts(3141592653u, home.game, "\"" + home.prefix + "/drive_c/Wow.exe\""));
        } else {
            home.prefix = library + "/steamapps/compatdata/2806012345/pfx";
            // The same id stands in the file name, in the manifest and in the compatdata folder;
            // they have to change together.
            WriteFile(library + "/steamapps/appmanifest_2806012345.acf",
                      "\"AppState\"\n{\n\t\"appid\"\t\"2806012345\"\n\t\"name\"\t\"World of Warcraft\"\n}\n");
        }
        break;
    }
    case PrefixLayout::Bottles:
    case PrefixLayout::BottlesFlatpak: {
        const std::string bottles = layout == PrefixLayout::Bottles ? dataHome + "/bottles"
                                                                    : var + "com.usebottles.bottles/data/bottles";
        home.tool = "Bottles";
        home.game = "魔兽世界";
        home.prefix = bottles + "/bottles/WoW";
        // bottle.yml names this build only as caffe-7.20, which must match the last folder here.
        home.runner = Runner(home, bottles + "/runners/caffe-7.20");
        WriteFile(home.prefix + "/bottle.yml",
                  "Arch: win64\nName: 魔兽世界\nRunner: caffe-7.20\nEnvironment: Gaming\nDLL_Overrides: {}\n"
                  "Programs:\n  abc:\n    name: Wow\n");
        break;
    }
    case PrefixLayout::Heroic:
    case PrefixLayout::HeroicFlatpak:
    case PrefixLayout::HeroicProton: {
        const bool flatpak = layout == PrefixLayout::HeroicFlatpak;
        const bool proton = layout == PrefixLayout::HeroicProton;
        const std::string heroic = flatpak ? var + "com.heroicgameslauncher.hgl/config/heroic" : configHome + "/heroic";
        const std::string app = flatpak ? "Fw8wowEpic" : proton ? "kX3vQ9protonsideload" : "kX3vQ9sideload";
        const std::string folder = "Games/Heroic/Prefixes/" + app;
        home.tool = "Heroic";
        home.game = proton ? "World of Warcraft (Proton)" : "World of Warcraft";
        // For Proton the prefix is the pfx folder inside the one Heroic records: winePrefix ends
        // in the app's name, while home.prefix has /pfx after it.
        home.prefix = root + "/" + folder + (proton ? "/pfx" : "");
        home.proton = proton;
        // With Proton home.runner stays empty, and the proton path in the record below has no file
        // made for it.
        if (!proton) home.runner = Runner(home, heroic + "/tools/wine/Wine-GE-8");
        const std::string written = flatpak ? root + "/" + folder : "~/" + folder;
        const std::string version = proton ? "{\"bin\": \"" + heroic + "/tools/proton/GE-Proton8/proton\", "
                                             "\"name\": \"GE-Proton8\", \"type\": \"proton\"}"
                                           : "{\"bin\": \"" + home.runner + "\", \"name\": \"Wine-GE-8\", "
                                             "\"type\": \"wine\"}";
        WriteFile(heroic + "/GamesConfig/" + app + ".json",
                  "{\"" + app + "\": {\"winePrefix\": \"" + written + "\", \"wineVersion\": " + version +
                      ", \"language\": \"zh\"}, \"version\": \"v0\"}\n");
        // Its title, where Heroic keeps the games of each store.
        const std::string entry = "{\"app_name\": \"" + app + "\", \"title\": \"" + home.game + "\", \"runner\": \"" +
                                  (flatpak ? "legendary" : "sideload") + "\"}";
        // The two files differ in their key as well as their place: "library" for the store's
        // cache, "games" for side-loaded ones.
        if (flatpak) WriteFile(heroic + "/store_cache/legendary_library.json", "{\"library\": [" + entry + "]}");
        else WriteFile(heroic + "/sideload_apps/library.json", "{\"games\": [" + entry + "]}");
        break;
    }
    case PrefixLayout::HeroicPrefixes:
        // Made by Heroic and named by the game's title; no record names it any more.
        home.tool = "Heroic";
        home.game = "World of Warcraft Classic";
        // The folder's name is the title, so home.game has to be set first. The runner stays
        // empty.
        home.prefix = root + "/Games/Heroic/Prefixes/default/" + home.game;
        break;
    case PrefixLayout::PlayOnLinux:
    case PrefixLayout::NonUtf8: {
        const std::string pol = root + "/.PlayOnLinux";
        home.tool = "PlayOnLinux";
        // 魔兽世界 in GBK, as a folder made under a Chinese Windows locale holds it.
        home.game = layout == PrefixLayout::NonUtf8 ? "魔兽世界" : "WoW";
        // Only the path holds the GBK bytes, which are not valid UTF-8; home.game keeps the same
        // name in UTF-8.
        home.prefix = pol + "/wineprefix/" + (layout == PrefixLayout::NonUtf8 ? "\xc4\xa7\xca\xde\xca\xc0\xbd\xe7" : "WoW");
        // The folders linux-amd64 and 8.0 correspond to ARCH and VERSION in playonlinux.cfg and
        // must change with them.
        home.runner = Runner(home, pol + "/wine/linux-amd64/8.0");
        WriteFile(home.prefix + "/playonlinux.cfg", "ARCH=amd64\nVERSION=8.0\n");
        break;
    }
    }
    // The prefix folder may already hold bottle.yml or playonlinux.cfg here, so whatever fills it
    // must accept an existing folder and leave those files alone.
    if (realWine) WinePrefix::CopyBaseTo(home.prefix);
    else MakeBarePrefix(home.prefix);
    MakeGame(home);
    return home;
}

} // namespace testsupport
