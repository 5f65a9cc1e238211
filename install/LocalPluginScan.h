#pragma once
// The add-ons already in a game's AddOns folder that the catalogue knows:
// each add-on folder's ".toc" file gives its installed version, and its
// folder name (without regard to letter case) names its catalogue entry.
// The scan keeps no state; any thread may run it.
#include <map>
#include <string>

#include "core/Records.h"
#include "install/TocVersion.h"

namespace install {

// Walk callback; context std::wstring: stores the first file whose
// extension is "toc" (any case) and stops the walk. Folders go on.
bool FindTocFile(const std::wstring& path, bool isFolder, void* context);

// The item key of an add-on: game path, category id and plugin id joined by
// "|" and lower-cased (CData::MakeItemKey). It names the add-on's row, its
// entry of the scan and its tasks in both queues.
std::wstring ItemKeyOf(const PluginEntry& entry);

// The entry of a catalogue (lower-cased name to entry) named name without
// regard to letter case; nullptr when it has none.
const PluginEntry* FindInCatalogue(const std::map<std::wstring, PluginEntry>& catalogue, const std::wstring& name);

// The add-ons of the game request.game_path (the request's category and game
// version) that catalogue holds (CData::ParsePluginList: lower-cased name to
// entry), by item key; each a copy of its catalogue entry with local_version
// read from its ".toc" file. Folders without a ".toc" file that can be read,
// folders the catalogue does not know and an unknown AddOns folder are left
// out. A worker asked to stop ends the scan early.
std::map<std::wstring, PluginEntry> ScanLocalPlugins(const PluginEntry& request,
                                                     const std::map<std::wstring, PluginEntry>& catalogue);

// Whether server, a dotted version, is newer than local: the pieces between
// the dots compare as numbers (their leading digits; none counts 0), the
// first that differs decides, and with all common pieces equal the longer
// version is newer. "1.10" is newer than "1.9"; "1.2.0" is not newer than
// "1.2"; a text without digits counts as one piece of 0.
bool IsServerVersionNewer(const std::wstring& local, const std::wstring& server);

} // namespace install
