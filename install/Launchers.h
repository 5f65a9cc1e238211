#pragma once
// The two outside launchers, which run in the user's Wine prefix: whether
// each is installed (its registry entry names a folder that holds its
// program), where it is, and what the client records once a launcher's setup
// has ended.
#include <string>

#include "core/Records.h"

namespace install {

bool IsNexonLauncherInstalled();
bool IsReflectionLauncherInstalled();

// The Nexon Launcher's folder as its registry entry names it (a Windows
// path), and that folder on this machine; empty when the entry is missing.
std::wstring NexonLauncherWindowsFolder();
std::wstring NexonLauncherFolder();

// A Windows path of the prefix as a path on this machine; empty when it lies
// on no drive of the prefix.
std::wstring LinuxPathOf(const std::wstring& windowsPath);

// What the launcher-installed handler does besides its row, balloon and
// boxes, once the setup of launcher entry 13 or 16 has ended.
struct LauncherOutcome {
    bool installed = false;   // the launcher is there now
    bool startBody = false;   // the game played through it (12 or 15) is to be downloaded now
};
// When the launcher is installed: records it installed, and when the body's
// install folder is still empty, gives the body the launcher's folders (game
// 15 installs into "D4R_ENRU" beside the launcher's own folder); a body
// already installed is not downloaded again.
LauncherOutcome CompleteLauncherInstall(const GameInfo& launcher);

} // namespace install
