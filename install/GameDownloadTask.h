#pragma once
// One game of the catalogue from its download to its install, on a worker
// thread; also the two launcher entries, whose package is the launcher's
// setup, which is run and waited for instead of being installed.
//
// Beside the plugin's steps a game has a spare address: once the main
// address has failed (recorded as the game's failed address), the next task
// takes the spare with its own digest, and once that failed too, the main
// one again. A transfer that fails is tried again after 2000 ms while one of
// the last two attempts received bytes. A game package is unpacked into the
// game's install folder (staged, like a plugin), or, for a game whose package
// is its setup, started; a start that fails (no wine) is a failure of the
// install, never a success.
//
// The package file is kept as install/PackageDownload.h says. The class
// knows no window: install/ThreadDownloadGame.h hands it its posts.
#include <cstdint>
#include <string>

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/Records.h"
#include "core/UnzipHelper.h"
#include "install/PackageDownload.h"
#include "install/ReportQueue.h"

class CGameDownloadTask {
public:
    enum class Kind { Game, NexonLauncher, ReflectionLauncher };
    enum class Stage {
        WaitVerify,
        WaitUnzip,
        Installed,
        DownloadFailed,   // with a message
        DownloadRefused,  // with a message
        VerifyFailed,     // with a message
        UnzipFailed,      // with a message
        LauncherSetupEnded,  // the launcher's setup ran (or could not start)
    };
    using PostFunc = void (*)(Stage stage, const GameInfo& info, const std::wstring& message);
    struct ProgressFuncs {
        CHttpClient::ProgressFunc transfer = nullptr;
        CMd5A::ProgressFunc verify = nullptr;
        CUnzipHelper::ProgressFunc unzip = nullptr;
    };

    static constexpr const wchar_t* kUsedUp = L"下载出错，用户下载次数用完！";
    static constexpr const wchar_t* kGameEmptyLink = L"下载出错，下载地址为空字符串！";
    static constexpr const wchar_t* kLauncherEmptyLink = L"下载失败，下载地址为空字符串！";
    static constexpr const wchar_t* kNoSize = L"文件大小获取失败！";
    static constexpr const wchar_t* kGameTransferFailed = L"下载出错！(0x%x)";
    static constexpr const wchar_t* kLauncherTransferFailed = L"下载出错！";
    static constexpr const wchar_t* kDigestWrong = L"校验失败！";
    static constexpr const wchar_t* kNoSpace = L"无法安装到此目录，磁盘可用空间不足！";
    static constexpr const wchar_t* kUnzipFailed = L"解压出错！";
    static constexpr const wchar_t* kNoFolder = L"路径不能为空！";

    // Milliseconds between two attempts of a failed transfer.
    static constexpr int kRetryPauseMs = 2000;

    CGameDownloadTask(Kind kind, GameInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    void Run();

private:
    enum class Step { Next, End };

    Step Link(std::string& link);
    Step Transfer(const std::string& link);
    Step Verify();
    void Install();
    void RunLauncherSetup();
    void RecordFailedSource();
    void Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                const std::wstring& downFlows, bool withCdn = true);
    void Post(Stage stage, const std::wstring& message = {});
    bool Cancelled() const;
    bool IsLauncher() const { return m_kind != Kind::Game; }

    Kind m_kind;
    GameInfo m_info;
    CReportQueue m_reports;
    uint32_t m_threadId;
    PostFunc m_post;
    ProgressFuncs m_progress;
    DownloadProgress m_record;
    CPackageDownload m_file;
    std::string m_source;      // file_url, or spare_file_url when the spare is in use
    bool m_spare = false;
    int64_t m_firstSize = 0;   // bytes on disk when the task first looked
};
