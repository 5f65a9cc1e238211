#pragma once
// What follows an installed game besides its row, balloon and deduction:
// the record "installed", the launchers' own files for the two games played
// through a launcher, and the game's desktop entry.
//
// The launchers' files are install/LauncherFiles.h.
#include <string>

#include "core/Records.h"
#include "install/LauncherFiles.h"

namespace install {

// Replaces the game's desktop entry with one that starts install folder +
// lnk_app in that program's folder.
void ResetGameShortcut(const GameInfo& game);

// Records the game installed and applies its fix-ups; returns the title of
// the tray balloon to show (with the game's name as its text), or "" for
// none (a game whose package was its setup).
std::wstring ApplyGameFixupFiles(const GameInfo& game);

} // namespace install
