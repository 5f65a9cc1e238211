// Where each game manager keeps its prefixes and what it records of them.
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

class Search {
public:
    explicit Search(const PrefixPlaces& places) : m_places(places) {}

    PrefixSearch Run() {
        AddDefault();
        const std::string lutrisFlatpak = m_places.home + kLutrisFlatpak;
        for (const auto& [config, data] : {std::pair{m_places.configHome, m_places.dataHome},
                                           std::pair{lutrisFlatpak + "/config", lutrisFlatpak + "/data"}}) {
            LutrisRecords(config + "/lutris/games", data + "/lutris/runners/wine");
            LutrisRecords(data + "/lutris/games", data + "/lutris/runners/wine");
        }
        LutrisGameFolders();
        SteamLibraries();
        Bottles(m_places.dataHome + "/bottles");
        Bottles(m_places.home + kBottlesFlatpak + "/data/bottles");
        Heroic(m_places.configHome + "/heroic/GamesConfig");
        Heroic(m_places.home + kHeroicFlatpak + "/config/heroic/GamesConfig");
        PlayOnLinux();
        return std::move(m_found);
    }

private:
    void Skip(const std::string& path, const std::string& why) { m_found.skipped.push_back(path + ": " + why); }

    // Checks and keeps a prefix; a folder already found stays as first
    // found, with the game folders of every record of it.
    void Add(WinePrefix prefix, const std::string& source) {
        const std::string label = source.empty() ? prefix.folder : source;
        std::string why;
        const std::string folder = Resolved(prefix.folder, why);
        if (folder == "/") why = "the root folder";
        else if (folder == m_places.home) why = "the home folder";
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

    // The wine of a runner folder: <runners>/<version>/bin/wine.
    static std::string RunnerWine(const std::string& runners, const std::string& version) {
        if (version.empty() || version.find('/') != std::string::npos || version == "..") return std::string();
        const std::string wine = runners + "/" + version + "/bin/wine";
        return IsExecutable(wine) ? wine : std::string();
    }

    // ~/.config/lutris/games/<slug>-<time>.yml: game: prefix, exe; wine:
    // version; name.
    void LutrisRecords(const std::string& folder, const std::string& runners) {
        for (const std::string& name : Entries(folder)) {
            if (!name.ends_with(".yml")) continue;
            const std::string file = folder + "/" + name;
            RecordTree tree;
            if (!ReadYaml(file, tree)) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Lutris;
            prefix.folder = tree["game"]["prefix"].text;
            if (prefix.folder.empty()) {
                Skip(file, "no game: prefix");
                continue;
            }
            prefix.game = tree["name"].text;
            // "<slug>-<time>.yml" names the game by its slug.
            if (prefix.game.empty()) prefix.game = name.substr(0, std::min(name.rfind('-'), name.size() - 4));
            const std::string version = tree["wine"]["version"].text;
            prefix.systemWine = version == "system";
            if (!prefix.systemWine) prefix.wine = RunnerWine(runners, version);
            const std::string exe = tree["game"]["exe"].text;
            if (exe.starts_with("/") && !exe.starts_with(prefix.folder + "/"))
                prefix.gameFolders.push_back(exe.substr(0, exe.rfind('/')));
            Add(std::move(prefix), file);
        }
    }

    // Lutris's default game folder ~/Games/<game>: a prefix of its own.
    void LutrisGameFolders() {
        const std::string games = m_places.home + "/Games";
        for (const std::string& name : Entries(games)) {
            const std::string folder = games + "/" + name;
            if (!IsRegular(folder + "/system.reg")) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Lutris;
            prefix.folder = folder;
            prefix.game = name;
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
        auto addLibrary = [&](const std::string& path) {
            std::string why;
            const std::string real = IsFolder(path + "/steamapps") ? Resolved(path, why) : std::string();
            if (!real.empty() && std::find(libraries.begin(), libraries.end(), real) == libraries.end())
                libraries.push_back(real);
        };
        for (const std::string& root : roots) {
            addLibrary(root);
            const std::string list = root + "/steamapps/libraryfolders.vdf";
            if (!IsRegular(list) && ::access(list.c_str(), F_OK) != 0) continue;
            RecordTree tree;
            if (!ReadKeyValues(list, tree)) continue;
            for (const auto& [key, entry] : tree.NoCase("libraryfolders").children) {
                // Today's "N" { "path" "..." } and the older "N" "...".
                const std::string path = entry.children.empty() ? entry.text : entry.NoCase("path").text;
                if (!path.empty() && key.find_first_not_of("0123456789") == std::string::npos) addLibrary(path);
            }
        }
        for (const std::string& library : libraries) SteamPrefixes(library, libraries);
    }

    // steamapps/compatdata/<appid>/pfx, named by the app's manifest in any library.
    void SteamPrefixes(const std::string& library, const std::vector<std::string>& libraries) {
        const std::string compat = library + "/steamapps/compatdata";
        for (const std::string& appid : Entries(compat)) {
            const std::string pfx = compat + "/" + appid + "/pfx";
            if (!IsFolder(pfx)) continue;
            WinePrefix prefix;
            prefix.tool = PrefixTool::Steam;
            prefix.folder = pfx;
            prefix.proton = true;
            prefix.game = appid;
            for (const std::string& other : libraries) {
                const std::string manifest = other + "/steamapps/appmanifest_" + appid + ".acf";
                RecordTree tree;
                if (!IsRegular(manifest) || !ReadKeyValues(manifest, tree)) continue;
                const std::string name = tree.NoCase("AppState").NoCase("name").text;
                if (!name.empty()) prefix.game = name;
                const std::string dir = tree.NoCase("AppState").NoCase("installdir").text;
                if (!dir.empty() && dir.find('/') == std::string::npos)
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

    // GamesConfig/<app>.json: { "<app>": { "winePrefix", "wineVersion": { "bin", "type" } } }.
    void Heroic(const std::string& folder) {
        for (const std::string& name : Entries(folder)) {
            if (!name.ends_with(".json")) continue;
            const std::string file = folder + "/" + name;
            std::string bytes, why;
            if (!ReadToolRecord(file, bytes, why)) {
                Skip(file, why);
                continue;
            }
            Json::Value root;
            Json::CharReaderBuilder builder;
            builder["stackLimit"] = kToolRecordDepth;
            std::istringstream in(bytes);
            bool parsed = false;
            try {
                parsed = Json::parseFromStream(builder, in, &root, &why);
            } catch (const std::exception& e) {
                why = e.what();
            }
            const std::string app = name.substr(0, name.size() - 5);
            if (!parsed || !root.isObject() || !root[app].isObject()) {
                Skip(file, parsed ? "no object for " + app : "not JSON: " + why);
                continue;
            }
            const Json::Value& game = root[app];
            const Json::Value& version = game["wineVersion"];
            WinePrefix prefix;
            prefix.tool = PrefixTool::Heroic;
            prefix.game = app;
            prefix.folder = game["winePrefix"].isString() ? game["winePrefix"].asString() : std::string();
            if (prefix.folder.empty()) {
                Skip(file, "no winePrefix");
                continue;
            }
            const bool proton =
                version.isObject() && version["type"].isString() && version["type"].asString() == "proton";
            if (proton) {
                prefix.folder += "/pfx";
                prefix.proton = true;
            } else if (version.isObject() && version["bin"].isString() && IsExecutable(version["bin"].asString())) {
                prefix.wine = version["bin"].asString();
            }
            Add(std::move(prefix), file);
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
    PrefixSearch m_found;
};

} // namespace

PrefixPlaces PrefixPlaces::FromEnvironment() {
    return {platform::KnownFolders::Home(), platform::KnownFolders::ConfigHome(), platform::KnownFolders::DataHome(),
            platform::KnownFolders::WinePrefix()};
}

PrefixSearch FindWinePrefixes(const PrefixPlaces& places) { return Search(places).Run(); }

} // namespace install
