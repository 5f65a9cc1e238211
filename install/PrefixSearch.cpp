// Where each game manager keeps its prefixes and what it records of them.
// Paths are the bytes the tools wrote: a folder whose name is not UTF-8 is
// found, kept and handed on as it is.
#include "install/WinePrefixes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <json/json.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "install/ToolNames.h"
#include "install/ToolRecords.h"
#include "platform/KnownFolders.h"

namespace install {

namespace {

// The Flatpak homes of the tools.
const char* const kLutrisFlatpak = "/.var/app/net.lutris.Lutris";
const char* const kSteamFlatpak = "/.var/app/com.valvesoftware.Steam";
const char* const kBottlesFlatpak = "/.var/app/com.usebottles.bottles";
const char* const kHeroicFlatpak = "/.var/app/com.heroicgameslauncher.hgl";

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutable(const std::string& path) { return IsRegular(path) && ::access(path.c_str(), X_OK) == 0; }

// The names in folder, sorted so that the search finds the same order every
// time; hidden entries left out.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Resolved(const std::string& path, std::string& why) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        why = errno == ELOOP ? "a loop of links" : std::strerror(errno);
        return std::string();
    }
    std::string out(real);
    std::free(real);
    return out;
}

// The game's name as the tool shows it, else its id.
std::string NameOf(const GameNames& names, const std::string& key, const std::string& fallback) {
    const auto it = names.find(key);
    return it == names.end() ? fallback : it->second;
}

class Search {
public:
    explicit Search(const PrefixPlaces& places) : m_places(places) {
        std::string why;
        m_realHome = Resolved(places.home, why);
    }

    PrefixSearch Run() {
        AddDefault();
        const std::string lutrisFlatpak = m_places.home + kLutrisFlatpak;
        const std::pair<std::string, std::string> lutrisHomes[] = {{m_places.configHome, m_places.dataHome},
                                                                   {lutrisFlatpak + "/config", lutrisFlatpak + "/data"}};
        GameNames lutrisNames;
        for (const auto& [config, data] : lutrisHomes) ReadNames(data + "/lutris/pga.db", lutrisNames, ReadLutrisNames);
        for (const auto& [config, data] : lutrisHomes) {
            // Older versions keep the games' files with the configuration, newer ones with the data.
            for (const std::string& lutris : {config + "/lutris", data + "/lutris"})
                LutrisRecords(lutris, data + "/lutris/runners/wine", lutrisNames);
        }
        LutrisGameFolders(lutrisNames);
        SteamLibraries();
        Bottles(m_places.dataHome + "/bottles");
        Bottles(m_places.home + kBottlesFlatpak + "/data/bottles");
        const std::string heroics[] = {m_places.configHome + "/heroic", m_places.home + kHeroicFlatpak + "/config/heroic"};
        for (const std::string& heroic : heroics) HeroicGames(heroic);
        // After every record: a prefix a record names keeps the record's Wine and title.
        for (const std::string& heroic : heroics) HeroicPrefixesFolder(heroic);
        PlayOnLinux();
        return std::move(m_found);
    }

private:
    void Skip(const std::string& path, const std::string& why) { m_found.skipped.push_back(path + ": " + why); }

    // A path as a tool writes it: "~" and "~/..." stand for the home folder,
    // which the tools expand themselves; a relative path is taken against
    // base where the tool does so, and refused (empty, why filled) where it
    // does not (base empty).
    std::string ToolPath(const std::string& path, const std::string& base, std::string& why) const {
        if (path == "~") return m_places.home;
        if (path.starts_with("~/")) return m_places.home + path.substr(1);
        if (path.starts_with("/") || path.empty()) return path;
        if (base.empty()) {
            why = "a relative path";
            return std::string();
        }
        return base + "/" + path;
    }

    // Checks and keeps a prefix; a folder already found stays as first
    // found, with the game folders of every record of it.
    void Add(WinePrefix prefix, const std::string& source) {
        const std::string label = source.empty() ? prefix.folder : source;
        std::string why;
        const std::string folder = Resolved(prefix.folder, why);
        if (folder == "/") why = "the root folder";
        // Both sides resolved: a home reached through a link is still the home.
        else if (folder == m_realHome || folder == m_places.home) why = "the home folder";
        else if (!folder.empty() && (!IsRegular(folder + "/system.reg") || !IsRegular(folder + "/user.reg") ||
                                     !IsFolder(folder + "/drive_c")))
            why = "lacks system.reg, user.reg or drive_c";
        if (folder.empty() || !why.empty()) return Skip(label, "prefix " + prefix.folder + ": " + why);
        for (WinePrefix& known : m_found.prefixes) {
            if (known.folder != folder) continue;
            known.gameFolders.insert(known.gameFolders.end(), prefix.gameFolders.begin(), prefix.gameFolders.end());
            return;
        }
        prefix.folder = folder;
        m_found.prefixes.push_back(std::move(prefix));
    }

    void AddDefault() {
        WinePrefix prefix;
        prefix.folder = m_places.defaultPrefix;
        prefix.systemWine = true;
        // No default prefix is no fault worth a line in the log.
        if (IsFolder(prefix.folder)) Add(std::move(prefix), "");
    }

    // A record's file, parsed; false (and the reason kept) when it cannot be.
    bool ReadYaml(const std::string& file, RecordTree& tree) {
        std::string bytes, why;
        if (ReadToolRecord(file, bytes, why) && ParseYaml(bytes, tree, why)) return true;
        Skip(file, why);
        return false;
    }

    bool ReadKeyValues(const std::string& file, RecordTree& tree) {
        std::string bytes, why;
        if (ReadToolRecord(file, bytes, why) && ParseKeyValues(bytes, tree, why)) return true;
        Skip(file, why);
        return false;
    }

    bool ReadJson(const std::string& file, Json::Value& root) {
        std::string bytes, why;
        if (ReadToolRecord(file, bytes, why) && ParseJson(bytes, root, why)) return true;
        Skip(file, why);
        return false;
    }

    // Names from a file that need not be there; a file that is there and
    // cannot be read is logged.
    template <class Reader>
    void ReadNames(const std::string& file, GameNames& names, Reader read) {
        std::string why;
        if (::access(file.c_str(), F_OK) == 0 && !read(file, names, why)) Skip(file, why);
    }

    // The wine of a runner folder: <runners>/<version>/bin/wine. A version
    // that would lead out of the runners' folder names none.
    static std::string RunnerWine(const std::string& runners, const std::string& version) {
        if (version.empty() || version.find('/') != std::string::npos || version == ".." || version == ".")
            return std::string();
        const std::string wine = runners + "/" + version + "/bin/wine";
        return IsExecutable(wine) ? wine : std::string();
    }

    // The Wine build of a game that names none of its own: Lutris's
    // default, runners/wine.yml's "wine: version:".
    std::string LutrisDefaultRunner(const std::string& lutris) {
        const std::string file = lutris + "/runners/wine.yml";
        RecordTree tree;
        if (::access(file.c_str(), F_OK) != 0 || !ReadYaml(file, tree)) return std::string();
        return tree["wine"]["version"].text;
    }

    // <lutris>/games/<slug>-<time>.yml: game: prefix, exe; wine: version;
    // its name in Lutris's database.
    void LutrisRecords(const std::string& lutris, const std::string& runners, const GameNames& names) {
        const std::string folder = lutris + "/games";
        std::string defaultRunner;
        bool defaultRead = false;
        for (const std::string& name : Entries(folder)) {
            if (!name.ends_with(".yml")) continue;
            const std::string file = folder + "/" + name;
            RecordTree tree;
            if (!ReadYaml(file, tree)) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Lutris;
            std::string why;
            // Lutris takes a relative prefix against the home folder.
            prefix.folder = ToolPath(tree["game"]["prefix"].text, m_places.home, why);
            if (prefix.folder.empty()) {
                Skip(file, "no game: prefix");
                continue;
            }
            const std::string config = name.substr(0, name.size() - 4);
            // "<slug>-<time>" names the game by its slug where nothing names it better.
            const std::string slug = config.substr(0, std::min(config.rfind('-'), config.size()));
            prefix.game = NameOf(names, config, tree["name"].text.empty() ? slug : tree["name"].text);
            std::string version = tree["wine"]["version"].text;
            if (version.empty()) {
                if (!defaultRead) defaultRunner = LutrisDefaultRunner(lutris);
                defaultRead = true;
                version = defaultRunner;
            }
            prefix.systemWine = version == "system";
            if (!prefix.systemWine) prefix.wine = RunnerWine(runners, version);
            const std::string exe = ToolPath(tree["game"]["exe"].text, std::string(), why);
            if (exe.starts_with("/") && !exe.starts_with(prefix.folder + "/"))
                prefix.gameFolders.push_back(exe.substr(0, exe.rfind('/')));
            Add(std::move(prefix), file);
        }
    }

    // Lutris's default game folder ~/Games/<game>: a prefix of its own.
    void LutrisGameFolders(const GameNames& names) {
        const std::string games = m_places.home + "/Games";
        for (const std::string& name : Entries(games)) {
            const std::string folder = games + "/" + name;
            if (!IsRegular(folder + "/system.reg")) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Lutris;
            prefix.folder = folder;
            prefix.game = NameOf(names, folder, name);
            Add(std::move(prefix), "");
        }
    }

    // Every Steam library: the installs' own and those libraryfolders.vdf lists.
    void SteamLibraries() {
        std::vector<std::string> roots = {m_places.home + "/.steam/steam", m_places.home + "/.steam/root",
                                          m_places.dataHome + "/Steam",
                                          m_places.home + kSteamFlatpak + "/.local/share/Steam",
                                          m_places.home + kSteamFlatpak + "/.steam/steam"};
        std::vector<std::string> libraries;
        std::vector<std::string> seenRoots;
        GameNames shortcuts;
        auto addLibrary = [&](const std::string& path) {
            std::string why;
            const std::string real = IsFolder(path + "/steamapps") ? Resolved(path, why) : std::string();
            if (!real.empty() && std::find(libraries.begin(), libraries.end(), real) == libraries.end())
                libraries.push_back(real);
        };
        for (const std::string& root : roots) {
            std::string why;
            const std::string real = Resolved(root, why);
            if (real.empty() || std::find(seenRoots.begin(), seenRoots.end(), real) != seenRoots.end()) continue;
            seenRoots.push_back(real);
            addLibrary(root);
            // The games a player added by hand, by the names given them.
            for (const std::string& user : Entries(root + "/userdata"))
                ReadNames(root + "/userdata/" + user + "/config/shortcuts.vdf", shortcuts, ReadSteamShortcuts);
            const std::string list = root + "/steamapps/libraryfolders.vdf";
            if (::access(list.c_str(), F_OK) != 0) continue;
            RecordTree tree;
            if (!ReadKeyValues(list, tree)) continue;
            for (const auto& [key, entry] : tree.NoCase("libraryfolders").children) {
                // Today's "N" { "path" "..." } and the older "N" "...".
                const std::string path = entry.children.empty() ? entry.text : entry.NoCase("path").text;
                if (!path.empty() && key.find_first_not_of("0123456789") == std::string::npos) addLibrary(path);
            }
        }
        for (const std::string& library : libraries) SteamPrefixes(library, libraries, shortcuts);
    }

    // steamapps/compatdata/<appid>/pfx, named by the app's manifest in any
    // library, or by the player's shortcut of a game Steam did not sell.
    void SteamPrefixes(const std::string& library, const std::vector<std::string>& libraries,
                       const GameNames& shortcuts) {
        const std::string compat = library + "/steamapps/compatdata";
        for (const std::string& appid : Entries(compat)) {
            const std::string pfx = compat + "/" + appid + "/pfx";
            if (!IsFolder(pfx)) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Steam;
            prefix.folder = pfx;
            prefix.proton = true;
            prefix.game = NameOf(shortcuts, appid, appid);
            for (const std::string& other : libraries) {
                const std::string manifest = other + "/steamapps/appmanifest_" + appid + ".acf";
                RecordTree tree;
                if (!IsRegular(manifest) || !ReadKeyValues(manifest, tree)) continue;
                const std::string name = tree.NoCase("AppState").NoCase("name").text;
                if (!name.empty()) prefix.game = name;
                const std::string dir = tree.NoCase("AppState").NoCase("installdir").text;
                if (!dir.empty() && dir.find('/') == std::string::npos && dir != "..")
                    prefix.gameFolders.push_back(other + "/steamapps/common/" + dir);
                break;
            }
            Add(std::move(prefix), "");
        }
    }

    // bottles/<name>/ with bottle.yml: Name, Runner (under runners/).
    void Bottles(const std::string& base) {
        const std::string bottles = base + "/bottles";
        for (const std::string& name : Entries(bottles)) {
            const std::string folder = bottles + "/" + name;
            const std::string file = folder + "/bottle.yml";
            if (::access(file.c_str(), F_OK) != 0) continue;
            RecordTree tree;
            if (!ReadYaml(file, tree)) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Bottles;
            prefix.folder = folder;
            prefix.game = tree["Name"].text.empty() ? name : tree["Name"].text;
            const std::string runner = tree["Runner"].text;
            prefix.systemWine = runner.starts_with("sys-");
            if (!prefix.systemWine) prefix.wine = RunnerWine(base + "/runners", runner);
            Add(std::move(prefix), file);
        }
    }

    // Heroic's games: GamesConfig/<app>.json, { "<app>": { "winePrefix",
    // "wineVersion": { "bin", "type" } } }, names each game's prefix and
    // Wine, the library files of each store its title.
    void HeroicGames(const std::string& heroic) {
        GameNames titles;
        for (const char* library : {"/store_cache/legendary_library.json", "/store_cache/gog_library.json",
                                    "/store_cache/nile_library.json", "/sideload_apps/library.json"})
            ReadNames(heroic + library, titles, ReadHeroicTitles);
        const std::string folder = heroic + "/GamesConfig";
        for (const std::string& name : Entries(folder)) {
            if (!name.ends_with(".json")) continue;
            const std::string file = folder + "/" + name;
            Json::Value root;
            if (!ReadJson(file, root)) continue;
            const std::string app = name.substr(0, name.size() - 5);
            if (!root.isObject() || !root[app].isObject()) {
                Skip(file, "no object for " + app);
                continue;
            }
            const Json::Value& game = root[app];
            const Json::Value& version = game["wineVersion"];
            WinePrefix prefix;
            prefix.tool = PrefixTool::Heroic;
            prefix.game = NameOf(titles, app, app);
            std::string why;
            const std::string written = game["winePrefix"].isString() ? game["winePrefix"].asString() : "";
            prefix.folder = ToolPath(written, std::string(), why);
            if (prefix.folder.empty()) {
                Skip(file, written.empty() ? "no winePrefix" : "winePrefix " + written + ": " + why);
                continue;
            }
            const bool proton =
                version.isObject() && version["type"].isString() && version["type"].asString() == "proton";
            if (proton) {
                prefix.folder += "/pfx";
                prefix.proton = true;
            } else if (version.isObject() && version["bin"].isString()) {
                const std::string bin = ToolPath(version["bin"].asString(), std::string(), why);
                if (IsExecutable(bin)) prefix.wine = bin;
            }
            Add(std::move(prefix), file);
        }
    }

    // Where Heroic makes a game's prefix, named by its title: the folder its
    // settings name (config.json's defaultSettings.defaultWinePrefix), else
    // ~/Games/Heroic/Prefixes/default, and the older ~/Games/Heroic/Prefixes.
    // A Proton prefix keeps its Wine prefix in "pfx".
    void HeroicPrefixesFolder(const std::string& heroic) {
        std::vector<std::string> folders{m_places.home + "/Games/Heroic/Prefixes/default",
                                         m_places.home + "/Games/Heroic/Prefixes"};
        const std::string settings = heroic + "/config.json";
        Json::Value root;
        if (::access(settings.c_str(), F_OK) == 0 && ReadJson(settings, root) && root.isObject() &&
            root["defaultSettings"].isObject() && root["defaultSettings"]["defaultWinePrefix"].isString()) {
            std::string why;
            const std::string named =
                ToolPath(root["defaultSettings"]["defaultWinePrefix"].asString(), std::string(), why);
            if (!named.empty()) folders.insert(folders.begin(), named);
        }
        for (const std::string& folder : folders) {
            for (const std::string& name : Entries(folder)) {
                WinePrefix prefix;
                prefix.tool = PrefixTool::Heroic;
                prefix.game = name;
                prefix.folder = folder + "/" + name;
                if (IsRegular(prefix.folder + "/pfx/system.reg")) {
                    prefix.folder += "/pfx";
                    prefix.proton = true;
                } else if (!IsRegular(prefix.folder + "/system.reg")) {
                    continue;
                }
                Add(std::move(prefix), "");
            }
        }
    }

    // ~/.PlayOnLinux/wineprefix/<name>, its Wine version in playonlinux.cfg.
    void PlayOnLinux() {
        const std::string base = m_places.home + "/.PlayOnLinux";
        for (const std::string& name : Entries(base + "/wineprefix")) {
            const std::string folder = base + "/wineprefix/" + name;
            WinePrefix prefix;
            prefix.tool = PrefixTool::PlayOnLinux;
            prefix.folder = folder;
            prefix.game = name;
            std::string bytes, why, version, arch = "x86";
            if (ReadToolRecord(folder + "/playonlinux.cfg", bytes, why)) {
                std::istringstream lines(bytes);
                for (std::string line; std::getline(lines, line);) {
                    if (line.starts_with("VERSION=")) version = line.substr(8);
                    if (line.starts_with("ARCH=")) arch = line.substr(5) == "amd64" ? "amd64" : "x86";
                }
            }
            // Without a version of its own, PlayOnLinux runs the system's wine.
            prefix.systemWine = version.empty();
            if (!version.empty()) prefix.wine = RunnerWine(base + "/wine/linux-" + arch, version);
            Add(std::move(prefix), "");
        }
    }

    const PrefixPlaces& m_places;
    std::string m_realHome;
    PrefixSearch m_found;
};

} // namespace

PrefixPlaces PrefixPlaces::FromEnvironment() {
    return {platform::KnownFolders::Home(), platform::KnownFolders::ConfigHome(), platform::KnownFolders::DataHome(),
            platform::KnownFolders::WinePrefix()};
}

PrefixSearch FindWinePrefixes(const PrefixPlaces& places) { return Search(places).Run(); }

} // namespace install
