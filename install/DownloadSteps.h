#pragma once
// The steps every download task takes with its package, whatever it
// downloads: the download link, the target file with the server's size and
// the task's registration, the transfer (with the kind's retry rule) and the
// digest check, each with its post to the row and its report to the web
// service. A kind of task (plugin, local add-on, game, launcher,
// accelerator, game tool) owns one and differs from the others only in its
// DownloadKind and in its last step (unpacking, an installer, a launcher's
// setup).
//
// Every step posts at most one failure and sends at most one report, and
// answers false when the task ends there. A cancel (the task's keep-going
// flag cleared) or a stop of the worker is never shown as a failure: the
// step only reports it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/Records.h"
#include "core/UnzipHelper.h"
#include "install/FolderGate.h"
#include "install/InstallRecords.h"
#include "install/PackageDownload.h"
#include "install/ReportQueue.h"
#include "install/TaskProgress.h"
#include "install/WorkerQuestion.h"

// What a task's row hears, in the order the stages come.
enum class DownloadStage {
    WaitVerify,          // the package is complete and is checked next
    WaitUnzip,           // the digest matched; unpacking comes next
    WaitInstall,         // the digest matched; the installer runs next
    Installed,           // the last step is done
    InstallUndone,       // the player undid the install: what it replaced is back
    Downloaded,          // the verified package is handed to the window
    DownloadFailed,      // with a message
    DownloadRefused,     // the user's paid downloads are used up; with a message
    VerifyFailed,        // with a message
    UnzipFailed,         // with a message (may be empty)
    LauncherSetupEnded,  // a launcher's setup ran (or could not start)
};

// The data in which the kinds of task differ up to their last step.
struct DownloadKind {
    int list = 0;                       // DownloadProgress::kind
    const wchar_t* reportType = nullptr;  // "1" game, "2" plugin, "3" accelerator; null: no reports
    const wchar_t* emptyLink = nullptr;   // an empty link, or an address that names no file
    const wchar_t* transferFailed = nullptr;  // a failed transfer; may hold one "%x" for libcurl's code
    // A verified part that could not take the package's name; may hold one
    // "%x" for -1.
    const wchar_t* notMoved = L"下载出错！(0x%x)";
    // Further attempts of a failed transfer, kRetryPauseMs apart, while the
    // attempts before still received bytes.
    int transferRetries = 0;
    // Whether a failed unpacking reports the extractor's result as its code
    // (else "0").
    bool reportsUnzipCode = false;
    // Whether the reports carry the item's CDN type, and whether that of an
    // empty link does too.
    bool reportsCdn = false;
    bool emptyLinkReportsCdn = true;
};

class CDownloadSteps {
public:
    static constexpr const wchar_t* kUsedUp = L"下载出错，用户下载次数用完！";
    static constexpr const wchar_t* kNoSize = L"文件大小获取失败！";
    static constexpr const wchar_t* kDigestWrong = L"校验失败！";
    static constexpr const wchar_t* kNoFolder = L"路径不能为空！";
    static constexpr const wchar_t* kNoSpace = L"无法安装到此目录，磁盘可用空间不足！";
    static constexpr const wchar_t* kUnzipFailed = L"解压出错！";
    // The second line of a failure: what caused it, and what to do.
    static constexpr const wchar_t* kCauseNotOnServer = L"服务器上没有该文件（HTTP 404），请稍后重试或联系客服";
    static constexpr const wchar_t* kCauseNetwork = L"网络连接失败，请检查网络后重试";
    static constexpr const wchar_t* kCauseDiskFull = L"磁盘空间不足，请清理磁盘或换一个目录";
    static constexpr const wchar_t* kCauseNoPermission = L"没有写入权限，请换一个目录或修改目录的权限";
    // Milliseconds between two attempts of a failed transfer.
    static constexpr int kRetryPauseMs = 2000;

    using PostFunc = std::function<void(DownloadStage stage, const std::wstring& message)>;
    struct ProgressFuncs {
        CHttpClient::ProgressFunc transfer = nullptr;
        CMd5A::ProgressFunc verify = nullptr;
        CUnzipHelper::ProgressFunc unzip = nullptr;
    };

    // objectId: the item's id in the reports; cdnUrlType: the item's CDN
    // type, which the link request and (where the kind says so) the reports
    // carry. post hears every stage unless the worker was asked to stop.
    CDownloadSteps(const DownloadKind& kind, std::wstring objectId, std::string cdnUrlType, uint32_t threadId,
                   PostFunc post, ProgressFuncs progress);
    ~CDownloadSteps();
    CDownloadSteps(const CDownloadSteps&) = delete;
    CDownloadSteps& operator=(const CDownloadSteps&) = delete;

    // Called where the address in use failed: the size query, the last
    // transfer attempt, a wrong digest of a package fetched from byte 0.
    void OnSourceFailed(std::function<void()> hook) { m_sourceFailed = std::move(hook); }

    // The address to fetch: source itself, or for fileUrlType 1 the service's
    // signed link of it.
    bool Link(const std::string& source, int fileUrlType, std::string& link);

    // The package file: folder followed by the last part of source. Then
    // refusal, when the kind's own check refused the folder; then the
    // server's size of link, and the task's registration (rowKey: the key
    // its progress carries; item: DownloadProgress::item). A task that is
    // not cancellable is set up the same but not listed.
    bool Begin(const std::wstring& folder, const std::wstring& source, const std::string& link,
               const wchar_t* refusal, std::wstring rowKey, intptr_t item = 0, bool cancellable = true);

    // Brings the package to the server's size; WaitVerify once it is whole.
    bool Transfer(const std::string& link);

    // The package's digest against md5; onMatch is posted when it matched.
    bool Verify(const std::string& md5, std::optional<DownloadStage> onMatch);

    // What an install does about the entries on disk that its files take
    // the places of (they go through one gate, install/FolderGate.h).
    struct Replacing {
        // Before anything moves, with what would be replaced (relative to
        // the target); false keeps everything as it is and ends the task.
        std::function<bool(const std::vector<std::wstring>& replaced)> confirm;
        // After Installed, with what went to the Trash.
        std::function<void(install::TrashOutcome outcome)> done;
    };
    static constexpr const wchar_t* kReplaceDeclined = L"已取消安装，原有的文件没有改动。";

    // The boxes around an install of an item, put to the player through ask
    // under the item's title: before it replaces entries that the item's
    // record does not list, the question (when askFirst: a local add-on's
    // own folder is what the player asked to update); after, the offer to
    // undo. An undo writes back the record, and the mark "installed" where
    // the item has one, as they were before, then posts InstallUndone.
    struct Undoable {
        install::RecordKind record;
        std::optional<install::RecordKind> mark;
        std::wstring id;
        std::wstring title;
        bool askFirst = true;
    };
    using BoxAsk = std::function<unsigned(install::QuestionBox box)>;
    Replacing AskAround(const Undoable& item, const std::wstring& target, const BoxAsk& ask);

    // Unpacks the package into target through a staging folder of its own
    // (stageName), so that the folder gets every file or none: Installed
    // once the files are in place. refusal: the kind's own check refused
    // target; a target without room for size bytes is refused too.
    // beforeMove runs once the package unpacked whole, afterMove once its
    // files are in place; recordMoved hears what came into place (relative to
    // target), also when the move failed half-way. A move that fails puts
    // back what it replaced.
    bool Unpack(const std::wstring& target, const wchar_t* refusal, const std::wstring& size,
                const std::wstring& stageName, const std::string& zipPwd, const std::function<void()>& beforeMove,
                const std::function<void()>& afterMove = {},
                const std::function<void(const std::vector<std::wstring>& moved)>& recordMoved = {},
                const Replacing& replacing = {});

    void Post(DownloadStage stage, const std::wstring& message = {});
    // One report: op_type, op_status, code, down_flows.
    void Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                const std::wstring& downFlows);
    bool Cancelled() const;

    // libcurl's result of the last transfer attempt (0 before any).
    int TransferCode() const { return m_transferCode; }
    DownloadProgress& Record() { return m_record; }
    CPackageDownload& File() { return m_file; }
    const ProgressFuncs& Progress() const { return m_progress; }

private:
    void SourceFailed();
    // text, and below it the cause of a failure where one is known: the
    // server's status, the network (curlCode), or, for a write that failed,
    // the folder that cannot take toCome more bytes.
    static std::wstring WithCause(const std::wstring& text, int curlCode, long status, const std::wstring& folder,
                                  uint64_t toCome);

    const DownloadKind& m_kind;
    std::string m_cdnUrlType;
    uint32_t m_threadId;
    PostFunc m_post;
    ProgressFuncs m_progress;
    std::function<void()> m_sourceFailed;
    std::optional<CReportQueue> m_reports;
    DownloadProgress m_record;
    CPackageDownload m_file;
    std::wstring m_folder;
    int64_t m_firstSize = 0;  // bytes on disk when the task first looked
    int m_transferCode = 0;
    // Last, so that the task leaves the table of running downloads before
    // its reports are waited for.
    std::optional<install::TaskRegistration> m_registration;
};
