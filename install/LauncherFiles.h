#pragma once
// The files of the two outside launchers that a game install edits: the
// Nexon Launcher's list of installed applications and the
// ReflectionNetworkLauncher's settings.
//
// The launchers run in the user's Wine prefix, so the paths written into
// their files are Windows paths of that prefix ("C:\\...", or "Z:\\..." for a
// folder outside its C: drive). A launcher file is replaced in one step and
// only when it reads as a JSON object: a file that does not parse (nested
// past what the reader takes included), or whose members are not what the
// launcher writes there, is left as it is. Nothing here raises.
#include <string>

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

} // namespace install
