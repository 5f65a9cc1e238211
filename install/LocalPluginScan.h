#pragma once
// The add-ons already in a game's AddOns folder that the catalogue knows:
// each add-on folder's ".toc" file gives its installed version, and its
// folder name (without regard to letter case) names its catalogue entry.
// The scan keeps no state; any thread may run it.
#include <map>
#include <string>

#include "core/Records.h"

namespace install {

// Walk callback; context std::wstring: stores the first file whose
// extension is "toc" (any case) and stops the walk. Folders go on.
bool FindTocFile(const std::wstring& path, bool isFolder, void* context);

// The version an add-on's ".toc" file declares: on the first line that holds
// "## version:" (the key in any letter case, anywhere in the line), the
// digits and dots after the key, in their order; "" when no line holds it.
// Line ends may be LF or CR LF; a line may be of any length. Only the start
// of the file up to the version line is read, and at most its first MiB.
// False (and "") when the path names no regular file that can be opened: a
// FIFO or a device there is never opened for reading.
bool ReadTocFile(const std::wstring& tocPath, std::wstring& version);
// The same, "" for a file that cannot be read.
std::wstring ReadTocVersion(const std::wstring& tocPath);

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
