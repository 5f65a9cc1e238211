#pragma once
// The install records in "config.ini": per item where it was downloaded and
// installed and whether it counts as installed; per plugin the World of
// Warcraft executable it belongs to, per plugin category the executable
// chosen last, and per game the download address that failed last. This is
// the one place that spells these sections and keys: the download starts,
// the workers, the row handlers and the uninstalls read and write them here.
//
// Sections: "plugin_<id>", "game_<id>", "jsq_other_app_<id>" with the keys
// "path", "install_path", "installed" ("1"/"0"), "wine_prefix"; "plugin_<id>" also
// "exe_path", "game_<id>" also "download_error_url";
// "plugin_category_<category id>" "exe_path". What an install moved into
// place: "files_in" (the folder) and "files" (the entries below it, "|"
// between them, a name no Windows game file may hold) in the item's section,
// with the part's name after both keys for the parts of a one-click pack, and
// in "localaddon_<id>" for a local add-on. The writers name a section by
// the item's id text as it stands, the folder readers by its integer value,
// as the records always have. Every call opens the file anew; a missing
// value reads as empty.
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace install {

enum class RecordKind { Plugin, Game, Accelerator, LocalAddOn };

// The keys of an item's section.
enum class RecordKey { Path, InstallPath, ExePath, Installed, WinePrefix };

// Folders end in "/" here (a "/" is added where it is missing), so that the
// package path is the folder followed by the file name.
std::wstring WithTrailingSlash(const std::wstring& folder);

// One key of an item's section as it stands, and its writer, for the steps
// that move single values between records.
std::wstring ReadRecord(RecordKind kind, const std::wstring& id, RecordKey key);
bool WriteRecord(RecordKind kind, const std::wstring& id, RecordKey key, const std::wstring& value);

// The folders of an item by its integer id: the download folder ("path") and
// the install folder ("install_path", or "path" when that is empty).
std::wstring GetPluginDownloadPath(int id);
std::wstring GetPluginInstallPath(int id);
std::wstring GetGameDownloadPath(int id);
std::wstring GetGameInstallPath(int id);
std::wstring GetAcceleratorDownloadPath(int id);
std::wstring GetAcceleratorInstallPath(int id);
// The executable of a plugin, and the one chosen last for its category (the
// category id read as a decimal integer: leading digits, 0 without any).
std::wstring GetPluginExePath(int id);
std::wstring GetCategoryExePath(const std::wstring& categoryId);
// The address of the game's download source that failed last (by the id
// text); never cleared.
bool SetGameDownloadErrorUrl(const std::wstring& gameId, const std::wstring& url);
std::wstring GetGameDownloadErrorUrl(const std::wstring& gameId);

// "path" and "install_path" of the item, in one write, with "wine_prefix",
// the Wine prefix that holds the install folder, so that its later starts
// and uninstalls run there. True when they were written.
bool WriteItemFolders(RecordKind kind, const std::wstring& id, const std::wstring& downloadPath,
                      const std::wstring& installPath);
// The "wine_prefix" of the record whose install or download folder holds
// file (the closest one); empty when none does, or the record is older than
// that key.
std::string RecordedWinePrefix(const std::string& file);

// The game executables the records name: every "exe_path" (a plugin's, a
// category's) and the local add-on pages' "gamepath", each once.
std::vector<std::string> RecordedGamePrograms();

// "exe_path" of the plugin and of its category (the category id read as a
// decimal integer), in one write.
bool WritePluginExePath(const std::wstring& pluginId, const std::wstring& categoryId, const std::wstring& exePath);
// "installed" = "1" or "0".
bool SetItemInstalled(RecordKind kind, const std::wstring& id, bool installed);

// The installed test of a plugin or a game: "installed" reads as the integer
// 1 and the install folder ("install_path", else "path") holds an entry.
bool IsItemInstalled(RecordKind kind, const std::wstring& id);

// The same test for every row of a long list, on one read of the file, and
// one key of an item's section from that read.
using InstalledMarks = platform::IniSnapshot;
InstalledMarks ReadInstalledMarks();
bool IsItemInstalled(RecordKind kind, const std::wstring& id, const InstalledMarks& marks);
std::wstring ReadRecord(const InstalledMarks& marks, RecordKind kind, const std::wstring& id, RecordKey key);
// GetPluginInstallPath from that read.
std::wstring GetPluginInstallPath(const InstalledMarks& marks, int id);

// The entries an install moved into place in its target folder, relative to
// it ("Foo", "Interface/AddOns/Foo"): what the package brought, not what was
// there before. A new install into the same folder adds to the record (an
// entry an older version brought is still the item's); into another folder
// it starts a new one. part names a part of a one-click pack ("" otherwise).
struct InstalledEntries {
    std::wstring folder;
    std::vector<std::wstring> names;
};
bool RecordInstalledEntries(RecordKind kind, const std::wstring& id, const std::wstring& folder,
                            const std::vector<std::wstring>& names, const std::wstring& part = L"");
InstalledEntries ReadInstalledEntries(const InstalledMarks& marks, RecordKind kind, const std::wstring& id,
                                      const std::wstring& part = L"");
// The record as entries says (none when its folder is empty), as an undone
// install leaves it.
bool WriteInstalledEntries(RecordKind kind, const std::wstring& id, const InstalledEntries& entries);
// The names (relative to folder) that the record does not place there, at
// or above them, without regard to letter case: what is not the item's.
std::vector<std::wstring> NotRecorded(const InstalledEntries& recorded, const std::wstring& folder,
                                      const std::vector<std::wstring>& names);

// Whether folder is one that only the item (kind, id) uses, so that deleting
// all of it takes nothing of anyone else's: a usable install folder that is
// no shared game folder (AddOns, Interface, WTF and their like, or a game's
// root with an "Interface" or "WTF" folder in it) and that no other item's
// record places anything in, above or below.
bool FolderBelongsToItemAlone(const InstalledMarks& marks, RecordKind kind, const std::wstring& id,
                              const std::wstring& folder);

} // namespace install
