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

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/Records.h"
#include "install/PackageDownload.h"
#include "install/ReportQueue.h"

class CAcceleratorDownloadTask {
public:
    enum class Stage {
        WaitVerify,
        WaitInstall,      // type 4: the installer runs next
        Installed,        // type 4: the installer has ended
        Downloaded,       // other types: the installer is verified
        DownloadFailed,   // with a message
        DownloadRefused,  // with a message
        VerifyFailed,     // with a message
    };
    using PostFunc = void (*)(Stage stage, const AcceleratorInfo& info, const std::wstring& message);
    struct ProgressFuncs {
        CHttpClient::ProgressFunc transfer = nullptr;
        CMd5A::ProgressFunc verify = nullptr;
    };

    static constexpr const wchar_t* kUsedUp = L"下载出错，用户下载次数用完！";
    static constexpr const wchar_t* kEmptyLink = L"下载失败，下载地址为空字符串！";
    static constexpr const wchar_t* kNoSize = L"文件大小获取失败！";
    static constexpr const wchar_t* kTransferFailed = L"下载出错！(0x%x)";
    static constexpr const wchar_t* kDigestWrong = L"校验失败！";
    static constexpr const wchar_t* kNoFolder = L"路径不能为空！";
    static constexpr const wchar_t* kCannotStart = L"启动安装程序失败！";

    CAcceleratorDownloadTask(AcceleratorInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    void Run();

    // Where the installer of an item goes: the type-4 download folder, or
    // the program's "cache/" folder; empty when the folder is unknown or the
    // address names no file.
    static std::wstring InstallerPath(const AcceleratorInfo& info);

private:
    void Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                const std::wstring& downFlows);
    void Post(Stage stage, const std::wstring& message = {});
    bool Cancelled() const;
    bool Transfer(const std::string& link);
    bool Verify();
    void RunInstaller();

    AcceleratorInfo m_info;
    CReportQueue m_reports;
    uint32_t m_threadId;
    PostFunc m_post;
    ProgressFuncs m_progress;
    DownloadProgress m_record;
    CPackageDownload m_file;
};
