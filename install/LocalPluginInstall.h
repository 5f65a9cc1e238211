#pragma once
// One add-on of the local add-on page installed again (its catalogue entry,
// into the AddOns folder of the entry's own game), and one removed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Records.h"
#include "core/WorkerTarget.h"
#include "install/PluginDownloadTask.h"
#include "install/Uninstall.h"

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
    // The boxes of an install (install/WorkerQuestion.h).
    CPluginDownloadTask::AskFunc ask;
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

// Moves the add-on's folder from the AddOns folder of its game to the Trash:
// the folder named like the add-on (without regard to letter case), found
// on the entry's own game path. A name that is no plain folder name, or an
// unknown AddOns folder, takes nothing. True when no such folder is left in
// the AddOns folder (one whose mount has no Trash is in the gate's noTrash).
bool DeleteLocalPluginFolder(const PluginEntry& entry, CFolderGate& gate);

} // namespace install

// A worker over the window class Wnd; start value: heap
// std::vector<PluginEntry>, whose folders it moves to the Trash in turn,
// then posts Wnd::OnLocalPluginsDeleted(install::DeleteResult*, 0) with what
// it did (the page took the rows off already).
template <class Wnd>
void ThreadDeleteLocalPlugins(intptr_t param) {
    const std::unique_ptr<std::vector<PluginEntry>> entries = TakeOwned<std::vector<PluginEntry>>(param);
    if (!entries) return;
    auto result = std::make_unique<install::DeleteResult>();
    install::CFolderGate gate;
    bool failed = false;
    for (const PluginEntry& entry : *entries) failed = !install::DeleteLocalPluginFolder(entry, gate) || failed;
    result->outcome = gate.Take();
    result->outcome.failed = result->outcome.failed || failed;
    PostCall<Wnd>(&Wnd::OnLocalPluginsDeleted, std::move(result), 0);
}
