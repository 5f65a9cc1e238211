#pragma once
// One add-on of the local add-on page installed again (its catalogue entry,
// into the AddOns folder of the entry's own game), and one removed.
#include <cstdint>
#include <functional>
#include <string>

#include "core/Records.h"
#include "install/PluginDownloadTask.h"

namespace install {

// What the installs and checks of local add-ons tell their page
// (install/LocalPluginPosts.h fills it with posts to a window class).
struct LocalPluginPosts {
    // A check found the add-on in the catalogue: the catalogue's entry (with
    // the checked add-on's game) and the checked row's key.
    std::function<void(const PluginEntry& latest, const std::wstring& key)> latest;
    // A stage of an install (the entry being installed; the message of a
    // failure, else "").
    std::function<void(DownloadStage stage, const PluginEntry& entry, const std::wstring& message)> stage;
    CPluginDownloadTask::ProgressFuncs progress;
};

// Downloads, checks and unpacks the add-on entry (a catalogue entry whose
// game_path, category_id and game_version are those of its game) into that
// game's AddOns folder on the calling thread, by the road of the plugin
// download task: the package lies in the AddOns folder while it is fetched
// and is removed once the files are in place; the files move in only when
// the whole package unpacked, so a failed update leaves the old add-on as
// it was. Returns when the task has ended in any way, also when the
// calling worker is asked to stop.
void InstallPlugin(const PluginEntry& entry, const LocalPluginPosts& posts);

// Removes the add-on's folder from the AddOns folder of its game: the
// folder named like the add-on (without regard to letter case), found on
// the entry's own game path. A name that is no plain folder name, or an
// unknown AddOns folder, deletes nothing. True when no such folder is left.
bool DeleteLocalPluginFolder(const PluginEntry& entry);
// A worker's start value: heap std::vector<PluginEntry>, whose folders it
// removes in turn. It posts nothing: the page took the rows off already.
void ThreadDeleteLocalPlugins(intptr_t param);

} // namespace install
