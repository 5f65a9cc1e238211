/*
 * Keeps what the client knows of its installed items in the config ini, one section per item, and
 * answers questions from it. Writers put keys that belong together into one WriteStrings call;
 * readers go to the file or to a snapshot the caller passes in. Folders are compared through
 * FolderKey and AtOrBelow, never as raw text, except in RecordedWinePrefix, which matches the
 * exact spelling. FolderBelongsToItemAlone joins these records with the disk to decide whether a
 * folder holds nothing but one item.
 */
#include "install/InstallRecords.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/Globals.h"
#include "core/Records.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/WinePrefixes.h"
#include "platform/IniFile.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

namespace {

// Gives the Wine prefix that contains the folder, or an empty text when it lies in none of the
// known ones.
std::string WinePrefixHolding(const std::wstring& folder) {
    const auto prefixes = KnownWinePrefixes();
    const WinePrefix* prefix = PrefixHolding(prefixes, platform::ToUtf8(folder));
    return prefix ? prefix->folder : std::string();
}

// Asks for the config path on each call, so no handle or path is kept between calls.
platform::IniFile ConfigIni() { return platform::IniFile(platform::FileName(g_Data.GetConfigIniPath())); }

const wchar_t* Prefix(RecordKind kind) {
    switch (kind) {
    case RecordKind::Plugin: return L"plugin_";
    case RecordKind::Game: return L"game_";
    case RecordKind::Accelerator: return L"jsq_other_app_";
    case RecordKind::LocalAddOn: return L"localaddon_";
    }
    // Reached only by a value outside the enumeration, as each named kind returns above.
    return L"";
}

// The item's section: the prefix and the id text as it stands.
std::wstring Section(RecordKind kind, const std::wstring& id) { return Prefix(kind) + id; }

const wchar_t* KeyName(RecordKey key) {
    switch (key) {
    case RecordKey::Path: return L"path";
    case RecordKey::InstallPath: return L"install_path";
    case RecordKey::ExePath: return L"exe_path";
    case RecordKey::Installed: return L"installed";
    case RecordKey::WinePrefix: return L"wine_prefix";
    }
    return L"";
}

// The id passes through a number here, while Section keeps its text as it stands; the two
// spellings of an id can therefore differ.
std::wstring CategorySection(const std::wstring& categoryId) {
    return L"plugin_category_" + std::to_wstring(jsonread::AtoiText(categoryId));
}

constexpr const wchar_t* kDownloadErrorUrl = L"download_error_url";

std::wstring DownloadPath(RecordKind kind, int id) {
    return ReadRecord(kind, std::to_wstring(id), RecordKey::Path);
}

std::wstring InstallPathIn(const platform::IniSnapshot& ini, RecordKind kind, int id) {
    const std::wstring section = Section(kind, std::to_wstring(id));
    std::wstring installPath = ini.GetString(section, KeyName(RecordKey::InstallPath));
    // An item without an install folder of its own counts as installed where it was downloaded.
    return installPath.empty() ? ini.GetString(section, KeyName(RecordKey::Path)) : installPath;
}

std::wstring InstallPath(RecordKind kind, int id) {
    return InstallPathIn(platform::IniSnapshot(ConfigIni()), kind, id);
}

// The mark alone is not enough: an item marked "1" whose folder was since deleted or emptied
// counts as not installed.
bool IsInstalledIn(const platform::IniSnapshot& ini, RecordKind kind, const std::wstring& id) {
    if (jsonread::AtoiText(ini.GetString(Section(kind, id), KeyName(RecordKey::Installed))) != 1) return false;
    return !IsFolderEmpty(InstallPathIn(ini, kind, jsonread::AtoiText(id)));
}

constexpr const wchar_t* kFilesIn = L"files_in";
constexpr const wchar_t* kFiles = L"files";

std::wstring JoinNames(const std::vector<std::wstring>& names) {
    std::wstring joined;
    for (const std::wstring& name : names) joined += (joined.empty() ? L"" : L"|") + name;
    return joined;
}

std::vector<std::wstring> SplitNames(const std::wstring& joined) {
    std::vector<std::wstring> names;
    for (size_t from = 0; from < joined.size();) {
        size_t bar = joined.find(L'|', from);
        if (bar == std::wstring::npos) bar = joined.size();
        // Empty parts are dropped, so "A||B|" gives A and B, and an empty text gives no names.
        if (bar > from) names.push_back(joined.substr(from, bar - from));
        from = bar + 1;
    }
    return names;
}

// A folder as compared: "/" separators, no trailing "/", letter case folded
// (the game's folders match without regard to case).
std::wstring FolderKey(const std::wstring& folder) {
    return platform::FoldCase(platform::FromUtf8(platform::LexicalPath(platform::ToUtf8(folder))));
}

// Whether path is folder or lies below it (both as FolderKey gives them).
bool AtOrBelow(const std::wstring& folder, const std::wstring& path) {
    if (folder.empty() || path.empty()) return false;
    // The character after the common part must be a separator: "/g/wow2" begins with "/g/wow" but
    // has "2" there and is not below it. The root needs its own case, because its only character
    // already is the separator.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == L"/" || path[folder.size()] == L'/'));
}

bool HoldsEntry(const std::wstring& folder, const wchar_t* name) {
    struct stat st;
    // lstat also finds a link whose target is gone, and SpelledOnDisk lets "Interface" find a
    // folder spelled "interface".
    return lstat(platform::FileName(folder + L"/" + SpelledOnDisk(folder, name)).c_str(), &st) == 0;
}

// Folder names that the game and every add-on share.
bool IsSharedGameFolderName(const std::wstring& name) {
    const std::wstring folded = platform::FoldCase(name);
    for (const wchar_t* shared : {L"addons", L"interface", L"wtf", L"account", L"data", L"fonts", L"savedvariables"})
        if (folded == shared) return true;
    return false;
}

} // namespace

// An empty folder stays empty; a "/" added to it would turn "not recorded" into the root of the
// disk.
std::wstring WithTrailingSlash(const std::wstring& folder) {
    return folder.empty() || folder.back() == L'/' ? folder : folder + L'/';
}

std::wstring ReadRecord(RecordKind kind, const std::wstring& id, RecordKey key) {
    return ConfigIni().GetString(Section(kind, id), KeyName(key));
}

bool WriteRecord(RecordKind kind, const std::wstring& id, RecordKey key, const std::wstring& value) {
    return ConfigIni().WriteString(Section(kind, id), KeyName(key), value);
}

std::wstring GetPluginDownloadPath(int id) { return DownloadPath(RecordKind::Plugin, id); }
std::wstring GetPluginInstallPath(int id) { return InstallPath(RecordKind::Plugin, id); }
std::wstring GetGameDownloadPath(int id) { return DownloadPath(RecordKind::Game, id); }
std::wstring GetGameInstallPath(int id) { return InstallPath(RecordKind::Game, id); }
std::wstring GetAcceleratorDownloadPath(int id) { return DownloadPath(RecordKind::Accelerator, id); }
std::wstring GetAcceleratorInstallPath(int id) { return InstallPath(RecordKind::Accelerator, id); }

std::wstring GetPluginExePath(int id) {
    return ReadRecord(RecordKind::Plugin, std::to_wstring(id), RecordKey::ExePath);
}

std::wstring GetCategoryExePath(const std::wstring& categoryId) {
    return ConfigIni().GetString(CategorySection(categoryId), KeyName(RecordKey::ExePath));
}

bool SetGameDownloadErrorUrl(const std::wstring& gameId, const std::wstring& url) {
    return ConfigIni().WriteString(Section(RecordKind::Game, gameId), kDownloadErrorUrl, url);
}

std::wstring GetGameDownloadErrorUrl(const std::wstring& gameId) {
    return ConfigIni().GetString(Section(RecordKind::Game, gameId), kDownloadErrorUrl);
}

bool WriteItemFolders(RecordKind kind, const std::wstring& id, const std::wstring& downloadPath,
                      const std::wstring& installPath) {
    const std::wstring section = Section(kind, id), download = WithTrailingSlash(downloadPath),
                       install = WithTrailingSlash(installPath);
    // The three keys describe one state and are written together. The prefix is worked out from
    // the install folder, not the download folder, and is written even when empty, so that a
    // prefix from an earlier folder does not outlive a move.
    return ConfigIni().WriteStrings(
        {{section, KeyName(RecordKey::Path), download},
         {section, KeyName(RecordKey::InstallPath), install},
         {section, KeyName(RecordKey::WinePrefix), platform::FromUtf8(WinePrefixHolding(install))}});
}

// The deepest recorded folder that holds the file decides. With "/a/" recorded for one prefix and
// "/a/b/" for another, "/a/b/x.exe" matches both, and the second wins with 5 characters over 3.
// Between equal lengths the first one found stays.
std::string RecordedWinePrefix(const std::string& file) {
    const platform::IniSnapshot ini(ConfigIni());
    const std::wstring wanted = platform::FromUtf8(file);
    std::wstring best;
    size_t bestLength = 0;
    for (const std::wstring& section : ini.SectionNames()) {
        const std::wstring prefix = ini.GetString(section, KeyName(RecordKey::WinePrefix));
        if (prefix.empty()) continue;
        for (RecordKey key : {RecordKey::InstallPath, RecordKey::Path}) {
            const std::wstring folder = WithTrailingSlash(ini.GetString(section, KeyName(key)));
            // An empty folder is a beginning of every text and "/" of every absolute path, so both
            // are left out. The trailing "/" keeps "/a/b" from matching "/a/bc".
            if (folder.size() > 1 && folder.size() > bestLength && wanted.starts_with(folder)) {
                best = prefix;
                bestLength = folder.size();
            }
        }
    }
    return platform::ToUtf8(best);
}

// Looks through every section, whatever its kind, and gives each program once, in the order first
// met. Two spellings of one path count as two programs.
std::vector<std::string> RecordedGamePrograms() {
    const platform::IniSnapshot ini(ConfigIni());
    std::vector<std::string> programs;
    for (const std::wstring& section : ini.SectionNames()) {
        for (const wchar_t* key : {KeyName(RecordKey::ExePath), L"gamepath"}) {
            const std::string program = platform::ToUtf8(ini.GetString(section, key));
            if (!program.empty() && std::find(programs.begin(), programs.end(), program) == programs.end())
                programs.push_back(program);
        }
    }
    return programs;
}

bool WritePluginExePath(const std::wstring& pluginId, const std::wstring& categoryId, const std::wstring& exePath) {
    const std::wstring plugin = Section(RecordKind::Plugin, pluginId), category = CategorySection(categoryId);
    // One call for both sections, so that the plugin and its category name the same executable.
    return ConfigIni().WriteStrings(
        {{plugin, KeyName(RecordKey::ExePath), exePath}, {category, KeyName(RecordKey::ExePath), exePath}});
}

bool SetItemInstalled(RecordKind kind, const std::wstring& id, bool installed) {
    return WriteRecord(kind, id, RecordKey::Installed, installed ? L"1" : L"0");
}

bool IsItemInstalled(RecordKind kind, const std::wstring& id) {
    return IsInstalledIn(ReadInstalledMarks(), kind, id);
}

// Lets a caller put many questions to one snapshot; the functions without marks go back to the
// file on each call.
InstalledMarks ReadInstalledMarks() { return platform::IniSnapshot(ConfigIni()); }

bool IsItemInstalled(RecordKind kind, const std::wstring& id, const InstalledMarks& marks) {
    return IsInstalledIn(marks, kind, id);
}

std::wstring ReadRecord(const InstalledMarks& marks, RecordKind kind, const std::wstring& id, RecordKey key) {
    return marks.GetString(Section(kind, id), KeyName(key));
}

std::wstring GetPluginInstallPath(const InstalledMarks& marks, int id) {
    return InstallPathIn(marks, RecordKind::Plugin, id);
}

// Adds to the record instead of replacing it, as long as the folder is the same. With A and B
// recorded, the names B and C leave "A|B|C"; for another folder the old names would point to the
// wrong place, so the record starts again as "B|C". The text of part is appended to both key
// names, which gives an item several separate records.
bool RecordInstalledEntries(RecordKind kind, const std::wstring& id, const std::wstring& folder,
                            const std::vector<std::wstring>& names, const std::wstring& part) {
    const std::wstring section = Section(kind, id);
    const InstalledEntries before = ReadInstalledEntries(ReadInstalledMarks(), kind, id, part);
    std::vector<std::wstring> all;
    if (FolderKey(before.folder) == FolderKey(folder)) all = before.names;
    for (const std::wstring& name : names)
        if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
    return ConfigIni().WriteStrings(
        {{section, kFilesIn + part, WithTrailingSlash(folder)}, {section, kFiles + part, JoinNames(all)}});
}

// Replaces the record kept without a part, and does not merge as RecordInstalledEntries does. An
// empty folder removes both keys, since names mean nothing without the folder they are relative
// to.
bool WriteInstalledEntries(RecordKind kind, const std::wstring& id, const InstalledEntries& entries) {
    const std::wstring section = Section(kind, id);
    if (entries.folder.empty()) {
        ConfigIni().DeleteKey(section, kFilesIn);
        return ConfigIni().DeleteKey(section, kFiles);
    }
    return ConfigIni().WriteStrings({{section, kFilesIn, WithTrailingSlash(entries.folder)},
                                     {section, kFiles, JoinNames(entries.names)}});
}

// Gives the names the item cannot claim as its own. With "Data/Foo" recorded, "Data/Foo/x.txt" is
// covered, but its parent "Data" is left over because it may hold other things. When the folder
// differs from the recorded one, or none is recorded, every name is left over.
std::vector<std::wstring> NotRecorded(const InstalledEntries& recorded, const std::wstring& folder,
                                      const std::vector<std::wstring>& names) {
    const bool sameFolder = !recorded.folder.empty() && FolderKey(recorded.folder) == FolderKey(folder);
    std::vector<std::wstring> left;
    for (const std::wstring& name : names) {
        bool own = false;
        // The "/" put in front makes the relative names comparable as absolute paths.
        for (const std::wstring& entry : sameFolder ? recorded.names : std::vector<std::wstring>{})
            own = own || AtOrBelow(FolderKey(L"/" + entry), FolderKey(L"/" + name));
        if (!own) left.push_back(name);
    }
    return left;
}

InstalledEntries ReadInstalledEntries(const InstalledMarks& marks, RecordKind kind, const std::wstring& id,
                                      const std::wstring& part) {
    const std::wstring section = Section(kind, id);
    InstalledEntries entries{marks.GetString(section, kFilesIn + part), {}};
    // Names without a recorded folder are not read, so an entry list with names has a folder too.
    if (!entries.folder.empty()) entries.names = SplitNames(marks.GetString(section, kFiles + part));
    return entries;
}

namespace {

// Whether everything in folder (below is its path relative to the install
// folder, "" for that itself) is named by names or lies below one of them;
// the client's own staging folders aside.
bool AllCameWith(const std::wstring& folder, const std::wstring& below, const std::vector<std::wstring>& names) {
    std::vector<std::wstring> entries;
    // Lists one level only; the function descends by itself, and only where a recorded name leads.
    // The lambda captures nothing, as WalkCallback is a plain function pointer, so the list
    // travels as the context.
    WalkFolder(folder, [](const std::wstring& path, bool, void* context) {
        static_cast<std::vector<std::wstring>*>(context)->push_back(GetFileNamePart(path));
        return true;
    }, false, &entries, L"*");
    for (const std::wstring& entry : entries) {
        if (entry.rfind(L".quelora-", 0) == 0) continue;
        const std::wstring relative = FolderKey(L"/" + below + (below.empty() ? L"" : L"/") + entry);
        // With "Data/x" recorded, the entry "Data" is partly covered and has to be looked into,
        // "Data/x" is covered whole with all below it, and "Data/notes.txt" is neither, which
        // makes the answer false.
        bool whole = false, partly = false;
        for (const std::wstring& name : names) {
            const std::wstring key = FolderKey(L"/" + name);
            whole = whole || AtOrBelow(key, relative);
            partly = partly || AtOrBelow(relative, key);
        }
        if (whole) continue;
        // The descent ends by itself: a partly covered entry lies above a recorded name, so no
        // level goes deeper than the names do.
        if (!partly || !AllCameWith(folder + L"/" + entry, below.empty() ? entry : below + L"/" + entry, names))
            return false;
    }
    return true;
}

} // namespace

// Tells whether a folder can be taken whole without taking anything of another item. Each test can
// only refuse; true is left when the path is usable and not guarded, its name is not a shared one,
// its contents pass and no other section that counts names a place at or below it.
bool FolderBelongsToItemAlone(const InstalledMarks& marks, RecordKind kind, const std::wstring& id,
                              const std::wstring& folder) {
    // Normalised first, because the name test below takes what follows the last "/":
    // "/g/Interface/AddOns/" has to give "AddOns", not an empty name.
    const std::string path = platform::LexicalPath(platform::ToUtf8(folder));
    if (!platform::IsUsableInstallFolder(path) || IsPrefixGuarded(path)) return false;
    const std::wstring wide = platform::FromUtf8(path);
    const size_t slash = wide.rfind(L'/');
    if (IsSharedGameFolderName(wide.substr(slash + 1))) return false;
    // A game's root holds the game and every add-on: only the game's own
    // uninstall takes it, and with it what was installed into the game.
    const bool game = kind == RecordKind::Game;
    for (const wchar_t* inside : {L"Interface", L"WTF"})
        if (!game && HoldsEntry(wide, inside)) return false;
    // A game's folder is its own only when everything in it came with the
    // game: a folder that held the player's files before keeps them.
    if (game) {
        const InstalledEntries recorded = ReadInstalledEntries(marks, kind, id);
        // A record for another folder says nothing about this one, so the names are compared with
        // the disk only when the folders agree.
        if (FolderKey(recorded.folder) != FolderKey(wide) || !AllCameWith(wide, L"", recorded.names)) return false;
    }
    const std::wstring key = FolderKey(wide);
    const std::wstring own = Section(kind, id);
    for (const std::wstring& section : marks.SectionNames()) {
        // The item's own section naturally names this folder and must not count against it.
        if (platform::EqualsNoCase(section, own)) continue;
        const std::wstring folded = platform::FoldCase(section);
        // Plugins and local add-ons inside a game's folder do not hold it back, but another game
        // or an accelerator recorded there does. For the other kinds every foreign section counts.
        if (game && folded.rfind(Prefix(RecordKind::Game), 0) != 0 && folded.rfind(Prefix(RecordKind::Accelerator), 0) != 0)
            continue;
        for (const std::wstring& name : marks.KeyNames(section)) {
            const std::wstring keyName = platform::FoldCase(name);
            // The keys are walked rather than asked for by name, because files_in can carry a part
            // at its end; the test on its beginning catches each of them.
            const bool names = keyName == L"path" || keyName == L"install_path" || keyName.rfind(kFilesIn, 0) == 0 ||
                               keyName == L"exe_path" || keyName == L"gamepath";
            // Only this direction refuses: for "/g/Foo" a foreign record of "/g/Foo/bar" does,
            // while one of "/g" does not, since taking "/g/Foo" leaves "/g" standing.
            if (names && AtOrBelow(key, FolderKey(marks.GetString(section, name)))) return false;
        }
    }
    return true;
}

} // namespace install
