#pragma once
// The two outside launchers, which run in a Wine prefix of the user: whether
// each is installed (its registry entry names a folder that holds its
// program), where it is, and what the client records once a launcher's setup
// has ended.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Records.h"
#include "core/SystemHelpers.h"
#include "install/LauncherFiles.h"

namespace install {

bool IsNexonLauncherInstalled();
bool IsReflectionLauncherInstalled();

// The folder of the prefix the launcher is installed in (in any prefix
// found, as above); empty when it is installed in none.
std::string NexonLauncherPrefix();
std::string ReflectionLauncherPrefix();

// The launcher's file (its list of installed applications, its settings) in
// the prefix the launcher is installed in; when it is installed in none, in
// the first prefix (the default one first) whose application data holds the
// launcher's folder.
LauncherFile NexonAppsFile();
LauncherFile ReflectionConfigFile();

// The Nexon Launcher's folder as its registry entry names it (a Windows
// path), and that folder on this machine; empty when the entry is missing.
std::wstring NexonLauncherWindowsFolder();
std::wstring NexonLauncherFolder();

// A Windows path of the prefix (its folder; empty: the default prefix) as a
// path on this machine; empty when it lies on no drive of the prefix.
std::wstring LinuxPathOf(const std::wstring& windowsPath, const std::string& prefix = {});

// A text value that programs of a prefix wrote into its registry, and the
// prefix's folder.
struct PrefixValue {
    std::wstring text;
    std::string prefix;
};
struct RegPlace {
    RegRoot root;
    std::wstring key;
};
// The value name at the first of places that has it, in every prefix found
// (the default one first, through the client's own registry; first: a
// prefix's folder to look in before all others): the first value for which
// counts holds, else the first value at all.
std::optional<PrefixValue> FindPrefixValue(const std::vector<RegPlace>& places, const std::wstring& name,
                                           const std::function<bool(const PrefixValue&)>& counts = {},
                                           const std::string& first = {});

// What the launcher-installed handler does besides its row, balloon and
// boxes, once the setup of launcher entry 13 or 16 has ended.
struct LauncherOutcome {
    bool installed = false;   // the launcher is there now
    bool startBody = false;   // the game played through it (12 or 15) is to be downloaded now
};
// When the launcher is installed: records it installed, and when the body's
// install folder is still empty, gives the body the launcher's folders (game
// 15 installs into "D4R_ENRU" beside the launcher's own folder) and the
// launcher's prefix; a body already installed is not downloaded again.
LauncherOutcome CompleteLauncherInstall(const GameInfo& launcher);

} // namespace install
