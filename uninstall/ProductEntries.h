#pragma once
// What the installer writes and the uninstaller removes again: the uninstall
// entry and the client's key in the product's own registry hives, the folder
// of menu entries and the desktop entry. Only the product's own hives are
// read here, never the Wine prefix: a Windows program's entry of the same
// name is not ours.
//
// Several installs of the product share these places: each new install
// rewrites them to name itself. So an uninstall removes one only when it
// names the install being removed.
#include <optional>
#include <string>

#include "platform/Registry.h"

namespace uninstaller {

// HKLM: the uninstall entry with "UninstallString" and "DisplayShortcut".
inline constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quelorahub";
// HKCU: the client's saved login and text-message counter.
inline constexpr const wchar_t* kClientKey = L"Software\\quelorahub";

// HKLM: the product's own key, and below it one key per install the
// installer made, each with the program folder as its "Folder" value.
// Several installs share the client's key (the login every client uses): an
// uninstall leaves it while another install is there.
inline constexpr const wchar_t* kProductKey = L"SOFTWARE\\quelorahub";
inline constexpr const wchar_t* kInstallsKey = L"SOFTWARE\\quelorahub\\Installs";

inline constexpr const char* kUninstallProgram = "queloraplay-uninstall";
inline constexpr const char* kClientProgram = "queloraplay";
inline constexpr const char* kManifestName = "uninstall.dat";

// The window's title, also the text of the system message boxes' title.
inline constexpr const wchar_t* kWindowTitle = L"Quelora-卸载";

// The product's hives only ($XDG_CONFIG_HOME/quelorahub).
platform::Registry ProductRegistry();

// A string value of the uninstall entry; nullopt when it cannot be read.
std::optional<std::wstring> ReadUninstallValue(const std::wstring& name);

// The install folder named by "UninstallString": the value up to and
// including its last "/". Empty when the value is missing or names no
// absolute path (the folder is then unknown).
std::wstring InstallFolderFromUninstallString(const std::wstring& value);
std::wstring ReadInstallFolder();

// True when path lies strictly inside folder, both taken with their links
// resolved (what path names need not exist any more).
bool LiesInside(const std::string& path, const std::string& folder);

// True when the uninstall entry's "UninstallString" names a program in folder.
bool UninstallEntryNames(const std::string& folder);

// Records the install in folder, once; false when the hive cannot be written.
bool RecordInstall(const std::string& folder);
// An install other than the one in folder that is there: one that is
// recorded, or the one the uninstall entry names (an install made before
// they were recorded), whose folder still holds its manifest; of several,
// the one whose manifest was written last. A recorded folder that was
// deleted by hand counts for nothing. Its program folder (links resolved, no
// "/" at the end), or empty when there is none.
std::string AnotherInstall(const std::string& folder);
bool AnotherInstallRemains(const std::string& folder);
// Forgets the install in folder; with no install left, every record goes.
void ForgetInstall(const std::string& folder);

// The program a desktop entry starts (its Exec line's first argument, or
// the second after "env", with the quoting and the escapes of the Desktop
// Entry format undone); empty when the file is no readable desktop entry.
std::string DesktopEntryProgram(const std::string& entry);

// True when the desktop entry's TryExec names the program its Exec starts:
// menus then hide the entry the moment that program is gone.
bool EntryHidesWithItsProgram(const std::string& entry);
// True when the desktop entry's TryExec names no program that is there, by
// the test GIO makes: menus hide the entry.
bool EntryHiddenByTryExec(const std::string& entry);

// $XDG_DATA_HOME/applications/Quelora and its two entries.
std::string StartMenuFolder();
std::string StartMenuLaunchEntry();     // "启动Quelora.desktop"
std::string StartMenuUninstallEntry();  // "卸载Quelora.desktop"
// Where the installer puts the desktop entry: the desktop's Quelora.desktop.
std::string DesktopEntry();

// The text of a desktop entry called name that starts program of the install
// in folder: its Exec quoted (and the program handed to env when its path
// holds a "%", which GIO would otherwise not find), TryExec naming the same
// program so that menus hide the entry once the program is gone, the icon
// beside the programs when it is there, and the window class the programs
// give their windows.
std::string DesktopEntryText(const std::string& name, const std::string& folder, const std::string& program);

// Writes the uninstall entry: "UninstallString" names the uninstaller in
// folder, "DisplayShortcut" the desktop entry. False when the hive cannot be
// written.
bool WriteUninstallEntry(const std::string& folder);
// Writes the entries of the install in folder, each replacing the one there
// in one rename: the uninstall entry (naming its uninstaller and the desktop
// entry), the install's record, the desktop entry, and the menu's launch and
// uninstall entries (the folders they go in are made when missing). False
// when one of them cannot be written.
bool WriteInstallEntries(const std::string& folder);
// Writes the one of those desktop entries (DesktopEntry(),
// StartMenuLaunchEntry() or StartMenuUninstallEntry()) at path for the
// install in folder; false for another path or when it cannot be written.
bool WriteInstallEntry(const std::string& path, const std::string& folder);

} // namespace uninstaller
