/*
 * Installs an add-on by running a download task on the calling thread, and deletes one by handing
 * its folder to the caller's gate. Both derive the AddOns folder from the entry's game path and
 * keep no state between calls. An install answers through the callbacks, a deletion through the
 * returned flag and the gate.
 */
#include "install/LocalPluginInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "core/WindowMultiThreadManager.h"
#include "core/WorkerTarget.h"
#include "install/FolderHelpers.h"
#include "install/LocalPluginScan.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

void InstallPlugin(const PluginEntry& entry, const LocalPluginPosts& posts) {
    CPluginDownloadTask::LocalAddOn local{GetAddOnsFolder(entry.game_path), ItemKeyOf(entry)};
    // The task reports only a PluginInfo, so the entry is copied and that part replaced; game path
    // and version stay with it for the page. Capturing by reference works because Run ends before
    // this function returns.
    auto post = [&](DownloadStage stage, const PluginInfo& info, const std::wstring& message) {
        if (!posts.stage) return;
        PluginEntry posted = entry;
        posted.plugin = info;
        posts.stage(stage, posted, message);
    };
    CPluginDownloadTask task(entry.plugin, std::move(local), CWindowMultiThreadManager::CurrentThreadId(), post,
                             posts.progress);
    if (posts.ask) task.AskThrough(posts.ask);
    task.Run();
}

bool DeleteLocalPluginFolder(const PluginEntry& entry, CFolderGate& gate) {
    const std::wstring addOns = GetAddOnsFolder(entry.game_path);
    const std::string name = platform::ToUtf8(entry.plugin.name);
    // The name comes from the service: it may only ever name one folder
    // directly below the AddOns folder.
    if (addOns.empty() || !platform::IsSafeRelativeName(name) || name.find_first_of("/\\") != std::string::npos)
        return false;
    const std::string folder = platform::FileName(addOns);
    const std::string spelled = platform::ToUtf8(SpelledOnDisk(addOns, entry.plugin.name));
    struct stat st;
    // lstat does not follow links, so a link whose target is gone is still found here and removed.
    if (lstat((folder + "/" + spelled).c_str(), &st) != 0) return true;
    // An add-on folder linked in from elsewhere: the link goes, what it
    // points at stays.
    if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    // One gate serves several deletions, so only growth during this call counts: 2 before and 3
    // after means this folder had no Trash.
    const size_t before = gate.Outcome().noTrash.size();
    gate.RemoveBelow(folder, spelled, "");
    return gate.Outcome().noTrash.size() > before || lstat((folder + "/" + spelled).c_str(), &st) != 0;
}

} // namespace install
