#pragma once
// What follows an installed game besides its row, balloon and deduction:
// the record "installed", the launchers' own files for the two games played
// through a launcher, and the game's desktop entry.
//
// The launchers run in the user's Wine prefix, so the paths written into
// their files are Windows paths of that prefix ("C:\\...", or "Z:\\..." for a
// folder outside its C: drive). A launcher file is replaced in one step and
// only when it reads as a JSON object: a file that does not parse, or whose
// members are not what the launcher writes there, is left as it is.
#include <string>

#include "core/Records.h"

namespace install {

// The Nexon Launcher's list of installed applications and the
// ReflectionNetworkLauncher's settings, in the prefix's roaming application
// data; empty when the prefix names no such folder.
std::string NexonAppsFile();
std::string ReflectionConfigFile();

// Writes game 12's entry ("installedApps"."59767") for the install folder
// (a path on this machine, ending in "/"). False when nothing was written.
bool WriteNexonAppEntry(const std::wstring& installFolder);
// Tells ReflectionNetworkLauncher where game 15 lies and that it is there.
bool WriteReflectionConfig(const std::wstring& installFolder);

// Replaces the game's desktop entry with one that starts install folder +
// lnk_app in that program's folder.
void ResetGameShortcut(const GameInfo& game);

// Records the game installed and applies its fix-ups; returns the title of
// the tray balloon to show (with the game's name as its text), or "" for
// none (a game whose package was its setup).
std::wstring ApplyGameFixupFiles(const GameInfo& game);

} // namespace install
