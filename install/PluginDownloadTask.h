#pragma once
// One plugin from the catalogue to its install folder, on a worker thread:
// the download link, the package size, the transfer with resume, the digest
// check, the install folder by the plugin's rule, the unpacking with the
// plugin's archive password, a download report for every outcome, and a
// post to the plugin's row at each stage.
//
// The package file is kept as install/PackageDownload.h says. The
// unpacking goes through a staging folder (install/StagedUnpack.h), and the
// record "installed" is cleared before the files move into place, so a task
// that fails, is cancelled or is killed never leaves a plugin that counts as
// installed without all its files.
//
// The same road serves an add-on of the local add-on page: its package and
// its files go to the game's AddOns folder, nothing registers it for
// cancelling (only the stop of its worker ends it) and nothing is recorded;
// the package goes once its files are in place.
//
// What the files take the places of goes to the Trash: a catalogue plugin
// asks first when that is anything its record does not name (the player's
// own), and either kind offers to undo it after.
//
// The class knows no window: the thread functions (install/ThreadDownloadPlugin.h,
// install/LocalPluginPosts.h) hand it the functions that post and report
// progress to their window class.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Records.h"
#include "install/DownloadSteps.h"
#include "install/WorkerQuestion.h"

class CPluginDownloadTask {
public:
    using PostFunc = std::function<void(DownloadStage stage, const PluginInfo& info, const std::wstring& message)>;
    using ProgressFuncs = CDownloadSteps::ProgressFuncs;

    // The user-visible texts of the plugin's own outcomes.
    static constexpr const wchar_t* kNoLauncher = L"无法安装到此目录，未找到WinterspringLauncher.exe！";
    static constexpr const wchar_t* kProtectedFolder = L"无法安装到此目录！";

    // A plugin of the catalogue list: its folders come from its records in
    // "config.ini", it can be cancelled, and its record "installed" is
    // cleared while its files move into place.
    CPluginDownloadTask(PluginInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    // An add-on of the local list: addOns is the AddOns folder of its game
    // (package and install folder rule start there), rowKey the key its
    // progress carries. It is unpacked whatever its install_type.
    struct LocalAddOn {
        std::wstring addOns;
        std::wstring rowKey;
    };
    CPluginDownloadTask(PluginInfo info, LocalAddOn local, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    // The boxes of the install (the question before it replaces what is on
    // disk, the offer to undo after), shown by the task's window; without
    // them nothing is asked or offered.
    using AskFunc = CDownloadSteps::BoxAsk;
    void AskThrough(AskFunc ask) { m_ask = std::move(ask); }

    void Run();

    // The install folder of a plugin by its rule ("wow", "interface",
    // "winterspringlauncher", any other: the chosen folder), from the
    // recorded install folder; "" when the rule finds no folder.
    static std::wstring InstallTarget(const std::wstring& installFolder, const std::wstring& recorded);

    // Whether packages and files may be written into folder: neither it nor
    // the game folder above its "Interface" part (links resolved) is a folder
    // that must never receive an install (platform::IsProtectedFolder): a
    // game folder that links to the root or the home folder writes nothing.
    static bool IsWritableFolder(const std::wstring& folder);

private:
    CPluginDownloadTask(PluginInfo info, std::optional<LocalAddOn> local, uint32_t threadId, PostFunc post,
                        ProgressFuncs progress);
    void Unpack();
    CDownloadSteps::Replacing Replacing(const std::wstring& target);

    PluginInfo m_info;
    std::optional<LocalAddOn> m_local;
    PostFunc m_post;
    AskFunc m_ask;
    CDownloadSteps m_steps;
};
