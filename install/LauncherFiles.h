#pragma once
// The files of the two outside launchers that a game install edits: the
// Nexon Launcher's list of installed applications and the
// ReflectionNetworkLauncher's settings.
//
// A launcher keeps its file in the roaming application data of the Wine
// prefix it is installed in, which may be any prefix found, so the paths
// written into it are Windows paths of that prefix ("C:\\...", or "Z:\\..." for a folder outside its C:
// drive). A launcher file is anybody's: it is read only when it is a regular
// file of a sane size, and replaced in one step only when it reads as a JSON
// object; a file that does not parse (nested past what the reader takes
// included), or whose members are not what the launcher writes there, is
// left as it is and the reason logged. Nothing here raises.
#include <string>

namespace install {

// A launcher's file and the prefix whose launcher reads it (see
// install/Launchers.h for where each lies).
struct LauncherFile {
    std::string path;    // empty when no prefix has a place for it
    std::string prefix;  // the prefix's folder
};

// Writes game 12's entry ("installedApps"."59767") for the install folder
// (a path on this machine, ending in "/") into the Nexon Launcher's list.
// False when nothing was written.
bool WriteNexonAppEntry(const LauncherFile& file, const std::wstring& installFolder);
// Tells ReflectionNetworkLauncher, through its settings, where game 15 lies
// and that it is there.
bool WriteReflectionConfig(const LauncherFile& file, const std::wstring& installFolder);

} // namespace install
