/*
 * Finds the Nexon and Reflection launchers across Wine prefixes and prepares the records of the
 * game that belongs to each. FindPrefixValue searches the registries, and the location functions
 * use it to prefer an entry whose folder holds the launcher's program; the installed tests,
 * folders and prefixes derive from that. The file functions turn a prefix into the path of the
 * launcher's settings. CompleteLauncherInstall builds on all of these once a launcher is in place.
 */
#include "install/Launchers.h"

#include <algorithm>
#include <filesystem>

#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/StartChecks.h"
#include "install/WinePrefixes.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinePaths.h"

namespace install {

namespace {

const wchar_t* const kNexonKey = L"SOFTWARE\\Nexon Launcher";
const wchar_t* const kNexonValue = L"Install Directory";
const wchar_t* const kReflectionKey = L"SOFTWARE\\d0673521-1e7c-5647-8f72-b2cae5719a78";
const wchar_t* const kReflectionValue = L"InstallLocation";

// The launcher counts as installed when its entry names a folder that holds
// its program.
bool HoldsProgram(const PrefixValue& folder, const wchar_t* program) {
    return !folder.text.empty() && FileExists(LinuxPathOf(folder.text + L"\\" + program, folder.prefix));
}

// FindPrefixValue falls back to a value its test refused, so the result may name a folder without
// the program. Callers that need the launcher itself ask HoldsProgram again.
PrefixValue ReflectionLocation() {
    return FindPrefixValue({{RegRoot::LocalMachine, kReflectionKey}}, kReflectionValue, [](const PrefixValue& v) {
               return HoldsProgram(v, L"ReflectionNetworkLauncher.exe");
           }).value_or(PrefixValue{});
}

PrefixValue NexonLocation() {
    return FindPrefixValue({{RegRoot::CurrentUser, kNexonKey}}, kNexonValue, [](const PrefixValue& v) {
               return HoldsProgram(v, L"nexon_launcher.exe");
           }).value_or(PrefixValue{});
}

std::string PrefixOf(const PrefixValue& location, const wchar_t* program) {
    if (!HoldsProgram(location, program)) return {};
    // An empty prefix in a PrefixValue stands for the default one. It becomes a real folder here,
    // because an empty result tells the callers that the launcher is not installed.
    return location.prefix.empty() ? platform::KnownFolders::WinePrefix() : location.prefix;
}

// launcherPrefix: where the launcher is installed (empty: nowhere).
LauncherFile FindLauncherFile(const std::string& launcherPrefix, const char* relative) {
    std::vector<std::string> prefixes;
    if (!launcherPrefix.empty()) {
        prefixes.push_back(launcherPrefix);
    } else {
        prefixes.push_back(platform::KnownFolders::WinePrefix());
        for (const WinePrefix& prefix : KnownWinePrefixes())
            if (prefix.folder != prefixes.front()) prefixes.push_back(prefix.folder);
    }
    for (const std::string& prefix : prefixes) {
        const std::string appData = platform::KnownFolders::WineAppData(prefix);
        if (appData.empty()) continue;
        const std::string path = appData + relative;
        // The launcher's own prefix is where it reads; elsewhere only a
        // prefix where it has been has a place for the file.
        std::error_code ec;
        // With a known launcher prefix the path is returned even if its folder does not exist; in
        // the other case an error while asking counts as no folder.
        if (!launcherPrefix.empty() || std::filesystem::is_directory(path.substr(0, path.rfind('/')), ec))
            return {path, prefix};
    }
    return {};
}

// A value of a prefix other than the default one, in either view.
std::optional<std::wstring> ValueInPrefix(const std::string& prefix, const RegPlace& place, const std::wstring& name) {
    const platform::Registry registry("", prefix);
    const auto root = place.root == RegRoot::CurrentUser ? platform::RegistryRoot::CurrentUser
                                                         : platform::RegistryRoot::LocalMachine;
    // The first view that has the value wins, even with an empty text; the 64-bit view is asked
    // only when the default one has none.
    for (auto view : {platform::RegistryView::Default, platform::RegistryView::Native64}) {
        if (auto value = registry.GetValue(root, place.key, name, view)) return value->Text();
    }
    return std::nullopt;
}

} // namespace

std::wstring LinuxPathOf(const std::wstring& windowsPath, const std::string& prefix) {
    const platform::WinePaths paths =
        prefix.empty() ? platform::WinePaths::FromEnvironment() : platform::WinePaths(prefix);
    return platform::FromFileName(paths.ToLinux(windowsPath));
}

// Tries every place in one prefix before the next prefix. Returns the first value that counts
// accepts, else the first one it refused, else nothing. Without a counts function the first value
// found is taken.
std::optional<PrefixValue> FindPrefixValue(const std::vector<RegPlace>& places, const std::wstring& name,
                                           const std::function<bool(const PrefixValue&)>& counts,
                                           const std::string& firstPrefix) {
    std::optional<PrefixValue> first;
    const std::string defaultPrefix = platform::KnownFolders::WinePrefix();
    // The default prefix is read with the client's own registry in front,
    // as everywhere else; when it is not there, it is still read through that.
    std::vector<std::string> folders{defaultPrefix};
    for (const WinePrefix& prefix : KnownWinePrefixes())
        if (prefix.tool != PrefixTool::Wine) folders.push_back(prefix.folder);
    const auto wanted = std::find(folders.begin(), folders.end(), firstPrefix);
    // Moves the wanted prefix to the front and keeps the order of the rest: A, B, C with C wanted
    // becomes C, A, B. An unlisted firstPrefix changes nothing.
    if (wanted != folders.end()) std::rotate(folders.begin(), wanted, wanted + 1);
    for (const std::string& folder : folders) {
        for (const RegPlace& place : places) {
            std::wstring text;
            std::optional<std::wstring> value;
            if (folder == defaultPrefix) {
                if (GetRegValueW(place.root, place.key, name, kRegSz, text)) value = text;
            } else {
                value = ValueInPrefix(folder, place, name);
            }
            if (!value) continue;
            // The empty prefix makes LinuxPathOf resolve the default prefix's paths through the
            // environment.
            PrefixValue found{*value, folder == defaultPrefix ? std::string() : folder};
            if (!counts || counts(found)) return found;
            if (!first) first = found;
            // The first place that holds the value speaks for its prefix: once refused, the search
            // goes on with the next prefix, not the next place.
            break;
        }
    }
    return first;
}

std::string NexonLauncherPrefix() { return PrefixOf(NexonLocation(), L"nexon_launcher.exe"); }

std::string ReflectionLauncherPrefix() {
    return PrefixOf(ReflectionLocation(), L"ReflectionNetworkLauncher.exe");
}

LauncherFile NexonAppsFile() { return FindLauncherFile(NexonLauncherPrefix(), "/NexonLauncher/installed-apps.db"); }

LauncherFile ReflectionConfigFile() {
    return FindLauncherFile(ReflectionLauncherPrefix(), "/ReflectionNetworkLauncher/config.json");
}

std::wstring NexonLauncherWindowsFolder() { return NexonLocation().text; }

// Gives the entry's folder even when the program is not in it; IsNexonLauncherInstalled tells
// whether it is.
std::wstring NexonLauncherFolder() {
    const PrefixValue folder = NexonLocation();
    return folder.text.empty() ? std::wstring() : LinuxPathOf(folder.text, folder.prefix);
}

bool IsNexonLauncherInstalled() { return HoldsProgram(NexonLocation(), L"nexon_launcher.exe"); }

bool IsReflectionLauncherInstalled() { return HoldsProgram(ReflectionLocation(), L"ReflectionNetworkLauncher.exe"); }

LauncherOutcome CompleteLauncherInstall(const GameInfo& launcher) {
    // Any id but the Nexon launcher's is handled as the Reflection launcher, so only those two may
    // be passed.
    const bool nexon = jsonread::AtoiText(launcher.game_id) == kNexonLauncherGame;
    LauncherOutcome outcome;
    outcome.installed = nexon ? IsNexonLauncherInstalled() : IsReflectionLauncherInstalled();
    if (!outcome.installed) return outcome;
    SetItemInstalled(RecordKind::Game, launcher.game_id, true);

    const int body = nexon ? kNexonGame : kReflectionGame;
    const std::wstring bodyId = std::to_wstring(body);
    // Asked before the writes below, which can change the folder it looks at. A folder with
    // entries keeps its records, and startBody is then set only when the game is not marked
    // installed, as with "0".
    if (!IsFolderEmpty(GetGameInstallPath(body))) {
        outcome.startBody = jsonread::AtoiText(ReadRecord(RecordKind::Game, bodyId, RecordKey::Installed)) != 1;
        return outcome;
    }
    // An empty value is copied as well and replaces what the game had.
    const auto copyFromLauncher = [&](RecordKey key) {
        WriteRecord(RecordKind::Game, bodyId, key, ReadRecord(RecordKind::Game, launcher.game_id, key));
    };
    copyFromLauncher(RecordKey::Path);
    if (nexon) {
        copyFromLauncher(RecordKey::InstallPath);
    } else {
        // The body goes into "D4R_ENRU" beside the launcher's own folder.
        const PrefixValue location = ReflectionLocation();
        // Cuts off the last folder name: C:\Apps\Launcher gives C:\Apps and so C:\Apps\D4R_ENRU\.
        // Without a separator or a Linux path, "install_path" stays as it was.
        const size_t slash = location.text.find_last_of(L"\\/");
        const std::wstring beside = slash == std::wstring::npos ? std::wstring() : location.text.substr(0, slash);
        const std::wstring folder =
            beside.empty() ? std::wstring() : LinuxPathOf(beside + L"\\D4R_ENRU\\", location.prefix);
        if (!folder.empty()) WriteRecord(RecordKind::Game, bodyId, RecordKey::InstallPath, WithTrailingSlash(folder));
    }
    // The body is played through the launcher, so it runs in the launcher's prefix.
    WriteRecord(RecordKind::Game, bodyId, RecordKey::WinePrefix,
                platform::FromFileName(nexon ? NexonLauncherPrefix() : ReflectionLauncherPrefix()));
    outcome.startBody = true;
    return outcome;
}

} // namespace install
