#pragma once
// The install records in "config.ini" that the download starts, the workers
// and the row handlers write: per item where it was downloaded and installed
// and whether it counts as installed; per plugin the World of Warcraft
// executable it belongs to, and per plugin category the executable chosen
// last. CData (core/Data.h) reads the folders back.
//
// Sections: "plugin_<id>", "game_<id>", "jsq_other_app_<id>" with the keys
// "path", "install_path", "installed" ("1"/"0"); "plugin_<id>" also
// "exe_path"; "plugin_category_<category id>" "exe_path". The writers name a
// section by the item's id text as it stands, the readers by its integer
// value, as the records always have.
#include <string>

namespace install {

enum class RecordKind { Plugin, Game, Accelerator };

// The section of an item: "plugin_", "game_" or "jsq_other_app_" + id.
std::wstring RecordSection(RecordKind kind, const std::wstring& id);

// Folders end in "/" here (a "/" is added where it is missing), so that the
// package path is the folder followed by the file name.
std::wstring WithTrailingSlash(const std::wstring& folder);

// "path" and "install_path" of the item. True when both were written.
bool WriteItemFolders(RecordKind kind, const std::wstring& id, const std::wstring& downloadPath,
                      const std::wstring& installPath);
// "exe_path" of the plugin and of its category (the category id read as a
// decimal integer).
bool WritePluginExePath(const std::wstring& pluginId, const std::wstring& categoryId, const std::wstring& exePath);
// "installed" = "1" or "0".
bool SetItemInstalled(RecordKind kind, const std::wstring& id, bool installed);

// The installed test of a plugin or a game: "installed" reads as the integer
// 1 and the install folder ("install_path", else "path") holds an entry.
bool IsItemInstalled(RecordKind kind, const std::wstring& id);

} // namespace install
