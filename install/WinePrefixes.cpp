/*
 * Keeps the list of Wine prefixes found on this machine and answers questions about it: which
 * prefix holds a path, which games lie in the prefixes, which folders are guarded because of them.
 * A search fills one cache under a lock, together with the places it used; KnownWinePrefixes
 * searches again when the environment now gives other places. The background refresh only fills
 * that cache early and hands nothing back. Lookups work on the caller's list or on a copy, so a
 * refresh does not disturb them.
 */
#include "install/WinePrefixes.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

namespace install {

namespace {

struct Known {
    std::mutex lock;
    PrefixPlaces places;
    std::optional<std::vector<WinePrefix>> prefixes;
};

Known& TheKnown() {
    static Known known;
    return known;
}

// The worker of RefreshWinePrefixesInBackground, joined before the next one
// starts and when the program ends.
struct Background {
    std::mutex lock;
    std::thread worker;
    ~Background() {
        if (worker.joinable()) worker.join();
    }
};

Background& TheBackground() {
    static Background background;
    return background;
}

// The character after the folder must be a slash, so "/a/wine" holds "/a/wine/x" but not
// "/a/wine2". The folder must come without a trailing slash.
bool Holds(const std::string& folder, const std::string& path) {
    return !folder.empty() && path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The flavour folders of World of Warcraft and the programs in them.
const wchar_t* const kFlavours[] = {L"", L"_retail_", L"_classic_", L"_classic_era_", L"_ptr_", L"_beta_"};
const wchar_t* const kGamePrograms[] = {L"Wow.exe", L"WowClassic.exe"};

} // namespace

void RefreshWinePrefixes() {
    const PrefixPlaces places = PrefixPlaces::FromEnvironment();
    // The search runs before the lock is taken, so readers are not held up by disk access and get
    // the earlier list meanwhile.
    PrefixSearch search = FindWinePrefixes(places);
    for (const std::string& skipped : search.skipped) QLOG(L"跳过Wine前缀：%s", skipped.c_str());
    Known& known = TheKnown();
    std::lock_guard<std::mutex> g(known.lock);
    known.places = places;
    known.prefixes = std::move(search.prefixes);
}

std::vector<WinePrefix> KnownWinePrefixes() {
    Known& known = TheKnown();
    {
        std::lock_guard<std::mutex> g(known.lock);
        if (known.prefixes && known.places == PrefixPlaces::FromEnvironment()) return *known.prefixes;
    }
    // The lock was released above because RefreshWinePrefixes takes the same mutex, which is not
    // recursive.
    RefreshWinePrefixes();
    std::lock_guard<std::mutex> g(known.lock);
    return *known.prefixes;
}

void RefreshWinePrefixesInBackground() {
    Background& background = TheBackground();
    std::lock_guard<std::mutex> g(background.lock);
    // Assigning to a joinable std::thread would end the program. The join makes the caller wait
    // for an earlier search that still runs.
    if (background.worker.joinable()) background.worker.join();
    background.worker = std::thread([] {
        try {
            RefreshWinePrefixes();
        } catch (const std::exception& e) {
            QLOG(L"查找Wine前缀失败：%s", e.what());
        }
    });
}

const WinePrefix* PrefixHolding(const std::vector<WinePrefix>& prefixes, const std::string& path) {
    const WinePrefix* best = nullptr;
    size_t bestLength = 0;
    for (const WinePrefix& prefix : prefixes) {
        std::vector<std::string> folders = prefix.gameFolders;
        folders.push_back(prefix.folder);
        for (const std::string& folder : folders) {
            // The longest match wins: for "/g/wow/Wow.exe" a prefix with the game folder "/g/wow"
            // beats one at "/g". On equal length the first stays.
            if (Holds(folder, path) && folder.size() > bestLength) {
                best = &prefix;
                bestLength = folder.size();
            }
        }
    }
    if (best) return best;
    // No folder holds the path: the first prefix of plain Wine stands in, or null when there is
    // none.
    for (const WinePrefix& prefix : prefixes)
        if (prefix.tool == PrefixTool::Wine) return &prefix;
    return nullptr;
}

std::wstring ToolName(PrefixTool tool) {
    switch (tool) {
    case PrefixTool::Lutris: return L"Lutris";
    case PrefixTool::Steam: return L"Steam";
    case PrefixTool::Bottles: return L"Bottles";
    case PrefixTool::Heroic: return L"Heroic";
    case PrefixTool::PlayOnLinux: return L"PlayOnLinux";
    case PrefixTool::Wine: break;
    }
    return L"Wine";
}

std::wstring PrefixLabel(const WinePrefix& prefix) {
    const std::wstring game = platform::FromUtf8(prefix.game);
    return game.empty() ? ToolName(prefix.tool) : ToolName(prefix.tool) + L": " + game;
}

std::vector<FoundGame> FindWowGames(const std::vector<WinePrefix>& prefixes) {
    std::vector<FoundGame> found;
    for (const WinePrefix& prefix : prefixes) {
        const std::wstring driveC = platform::FromUtf8(prefix.folder) + L"/drive_c";
        std::vector<std::wstring> roots;
        for (const wchar_t* programs : {L"Program Files (x86)", L"Program Files"}) {
            // Windows ignores the case of names and Linux does not, so each level is looked up by
            // SpelledOnDisk inside the folder settled before it.
            const std::wstring folder = driveC + L"/" + SpelledOnDisk(driveC, programs);
            roots.push_back(folder + L"/" + SpelledOnDisk(folder, L"World of Warcraft"));
        }
        for (const std::string& folder : prefix.gameFolders) roots.push_back(platform::FromUtf8(folder));

        // Where this prefix's entries start. Both the duplicate test and the labels below look
        // only from here on.
        const size_t first = found.size();
        for (const std::wstring& root : roots) {
            for (const wchar_t* flavour : kFlavours) {
                const std::wstring folder = *flavour ? root + L"/" + SpelledOnDisk(root, flavour) : root;
                for (const wchar_t* program : kGamePrograms) {
                    const std::wstring exe = folder + L"/" + SpelledOnDisk(folder, program);
                    if (!FileExists(exe)) continue;
                    bool seen = false;
                    for (size_t i = first; i < found.size(); ++i) seen = seen || found[i].exe == exe;
                    if (!seen) found.push_back({std::wstring(flavour), exe, prefix.folder});
                }
            }
        }
        // The flavour names the game only when the prefix holds more than one.
        const std::wstring label = PrefixLabel(prefix);
        // Until here label held only the flavour. Two games under "Lutris: WoW" become, for
        // instance, "Lutris: WoW (_retail_)" and "Lutris: WoW (_classic_)", while a single one is
        // just "Lutris: WoW".
        for (size_t i = first; i < found.size(); ++i) {
            const std::wstring flavour = found[i].label;
            found[i].label = found.size() - first > 1 && !flavour.empty() ? label + L" (" + flavour + L")" : label;
        }
    }
    return found;
}

bool IsPrefixGuarded(const std::string& folder) {
    // The folder as named and as it lies on disk (a link to a prefix is one).
    char resolved[PATH_MAX];
    // realpath fails for a folder that does not exist; its empty string then matches nothing and
    // the lexical form alone decides.
    const std::string paths[] = {platform::LexicalPath(folder),
                                 ::realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string()};
    const auto holds = [&](const std::string& guarded) {
        const std::string g = platform::LexicalPath(guarded);
        for (const std::string& path : paths)
            if (!guarded.empty() && !path.empty() && (path == g || platform::IsStrictlyInside(path, g))) return true;
        return false;
    };
    for (const WinePrefix& prefix : KnownWinePrefixes()) {
        if (holds(prefix.folder) || holds(prefix.folder + "/drive_c")) return true;
        const platform::WinePaths drives(prefix.folder);
        // Each letter from a to z is tried, so a folder that a prefix maps as a drive is guarded
        // too, wherever it lies.
        for (wchar_t letter = L'a'; letter <= L'z'; ++letter)
            if (holds(drives.DriveFolder(letter))) return true;
    }
    return false;
}

} // namespace install
