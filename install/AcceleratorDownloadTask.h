#pragma once
// One accelerator's installer from the catalogue to its run, on a worker
// thread: the plugin's steps up to the digest check (report type "3"), then,
// for type 4, the run of the installer, which the worker waits for; the other
// types hand the verified installer to the window, which runs it.
//
// The installer goes to the type-4 item's download folder, or to the
// program's "cache/" folder for the other types, named after the last part of
// `file_url`; it is kept as install/PackageDownload.h says. An installer that
// cannot be started (no wine) ends the task with a failure the row shows.
#include <cstdint>
#include <string>

#include "core/Records.h"
#include "install/DownloadSteps.h"

class CAcceleratorDownloadTask {
public:
    using PostFunc = void (*)(DownloadStage stage, const AcceleratorInfo& info, const std::wstring& message);
    using ProgressFuncs = CDownloadSteps::ProgressFuncs;

    static constexpr const wchar_t* kCannotStart = L"启动安装程序失败！";

    CAcceleratorDownloadTask(AcceleratorInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    void Run();

    // Where the installer of an item goes: the type-4 download folder, or
    // the program's "cache/" folder; empty when the folder is unknown or the
    // address names no file.
    static std::wstring InstallerPath(const AcceleratorInfo& info);

private:
    void RunInstaller();

    AcceleratorInfo m_info;
    PostFunc m_post;
    CDownloadSteps m_steps;
};
