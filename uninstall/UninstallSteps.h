#pragma once
// The deletions of an uninstall, in the order the worker runs them.
//
// An uninstall may be cut short at any moment (a crash, a logout, a power
// cut), and the menu's uninstaller must then still finish it when started
// again. So the bulk of the install goes first; then the registry keys
// (the client's key only with the last install) and the desktop entry, each
// entry only when it names this install; then the menu's
// launch entry and the client; then the uninstaller and after it the
// manifest a new run needs; and last the menu's uninstall entry. That entry
// names the uninstaller in its TryExec, so menus hide it the moment the
// uninstaller's program goes: it never shows a program that is gone, and
// while it shows, its uninstaller and the manifest are there. (An entry
// written without TryExec, by an older install, goes before the
// uninstaller instead.)
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/Registry.h"

namespace uninstaller {

// The user's processes whose program is `program` of this install, also
// from a version folder that an update or another run of the installer
// replaced since they started (this install's clients, never another
// install's): the first one's id, or -1 when none runs.
pid_t FindProcessIdByName(const std::string& program);
// Ends every one of them, waiting a moment for each to go; false when the
// processes cannot be listed.
bool KillProcessesByName(const std::string& program);

// What "uninstall.dat" lists: the names, in its order, up to the first
// element without a "name" (or not an object) or with an empty one; and the
// folders the installer made for the entries ("created_folder"), the deepest
// first. readable is false for a manifest that is missing, not JSON or no
// array.
struct Manifest {
    bool readable = false;
    std::vector<std::string> names;
    std::vector<std::string> createdFolders;
};
Manifest ReadManifest(const std::string& manifestPath);

// The names in the order they are deleted in: first what no entry needs;
// then, once the launch entries are gone, the client; and last the
// uninstaller and then the manifest. A program goes with every link and
// folder of installFolder its name leads through; what else such a folder
// holds goes first.
struct DeletionOrder {
    std::vector<std::string> first, client, last;
};
DeletionOrder OrderOfDeletion(const std::string& installFolder, const std::vector<std::string>& names);

// Deletes every name that lies strictly inside installFolder, in order.
// Returns the names that are still there afterwards.
std::vector<std::string> DeleteManifestFiles(const std::string& installFolder, const std::vector<std::string>& names);

// Deletes the key with everything below it from the product's hive; true
// when it was there and is gone.
bool DeleteRegistryTree(platform::RegistryRoot root, const std::wstring& key);

// Where another install remains (AnotherInstall), the entries below that
// name installFolder are written anew for it instead of deleted, so that the
// player can still find it and remove it.
//
// Deletes the client's key when no other install is there, the uninstall
// entry when it names installFolder, and then this install's record; a hive
// left without keys goes with its lock file. True when the uninstall entry
// no longer names installFolder.
bool DeleteProductRegistryKeys(const std::string& installFolder);

// Deletes the desktop entry where the installer writes it, when it is a
// regular file that starts a program of installFolder or that menus hide
// because its program is gone. The uninstall entry's "DisplayShortcut" may
// name any file: only that place is ever deleted. Always true.
bool DeleteDisplayShortcut(const std::string& installFolder);

// Deletes those of the two menu entries that start a program of
// installFolder or that menus hide because their program is gone (regular
// files only), and then their folder when it is empty.
void DeleteStartMenuShortcuts(const std::string& installFolder);
// The same for the entry that starts the client only.
void DeleteStartMenuLaunchEntry(const std::string& installFolder);

// Removes the program folder, which is empty once the uninstall took what
// its manifest lists. nullopt when it is gone; else the first name left in
// it, or "" when it stays with nothing in it.
std::optional<std::string> RemoveProgramFolder(const std::string& installFolder);

// Removes, the deepest first, those of the folders the installer made that
// are empty now; never one that holds the home folder.
void RemoveCreatedFolders(std::vector<std::string> folders);

} // namespace uninstaller
