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
// The class knows no window: the thread functions (install/ThreadDownloadPlugin.h,
// install/LocalPluginPosts.h) hand it the functions that post and report
// progress to their window class.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/Records.h"
#include "core/UnzipHelper.h"
#include "install/PackageDownload.h"
#include "install/ReportQueue.h"

class CPluginDownloadTask {
public:
    // What the row hears, in the order the stages come.
    enum class Stage {
        WaitVerify,       // the package is complete and is checked next
        WaitUnzip,        // the digest matched; unpacking comes next
        Installed,        // every file is in place
        DownloadFailed,   // with a message
        DownloadRefused,  // the user's paid downloads are used up; with a message
        VerifyFailed,     // with a message
        UnzipFailed,      // with a message (may be empty)
    };
    using PostFunc = std::function<void(Stage stage, const PluginInfo& info, const std::wstring& message)>;
    struct ProgressFuncs {
        CHttpClient::ProgressFunc transfer = nullptr;
        CMd5A::ProgressFunc verify = nullptr;
        CUnzipHelper::ProgressFunc unzip = nullptr;
    };

    // The user-visible texts of the outcomes.
    static constexpr const wchar_t* kUsedUp = L"下载出错，用户下载次数用完！";
    static constexpr const wchar_t* kEmptyLink = L"下载失败，下载地址为空字符串！";
    static constexpr const wchar_t* kNoSize = L"文件大小获取失败！";
    static constexpr const wchar_t* kTransferFailed = L"下载出错！(0x%x)";
    static constexpr const wchar_t* kDigestWrong = L"校验失败！";
    static constexpr const wchar_t* kNoSpace = L"无法安装到此目录，磁盘可用空间不足！";
    static constexpr const wchar_t* kUnzipFailed = L"解压出错！";
    static constexpr const wchar_t* kNoFolder = L"路径不能为空！";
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
    enum class Step { Next, End };

    Step Link(std::string& link);
    Step Transfer(const std::string& link);
    Step Verify();
    Step Unpack();
    void Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                const std::wstring& downFlows);
    void Post(Stage stage, const std::wstring& message = {});
    bool Cancelled() const;

    PluginInfo m_info;
    std::optional<LocalAddOn> m_local;
    CReportQueue m_reports;
    uint32_t m_threadId;
    PostFunc m_post;
    ProgressFuncs m_progress;
    DownloadProgress m_record;
    CPackageDownload m_file;
};
