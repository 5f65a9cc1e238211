/*
 * Carries one package from its address to files in place, telling the task's row and the web
 * service how each step ended. The calls build on each other: Link gives the address, Begin sets
 * the target file and registers the task, Transfer fetches, Verify checks the digest and Unpack
 * installs. They share m_record, which the progress callbacks and the cancel flag use, and
 * m_firstSize, the bytes not to count as downloaded. A step that answers false ends the task, so
 * the next must not be called. AskAround builds the optional questions that Unpack puts around its
 * move.
 */
#include "install/DownloadSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/ReportCodes.h"
#include "install/StagedUnpack.h"
#include "install/TrashDelete.h"
#include "platform/Drives.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

using namespace install::report;

CDownloadSteps::CDownloadSteps(const DownloadKind& kind, std::wstring objectId, std::string cdnUrlType,
                               uint32_t threadId, PostFunc post, ProgressFuncs progress)
    : m_kind(kind),
      m_cdnUrlType(std::move(cdnUrlType)),
      m_threadId(threadId),
      m_post(std::move(post)),
      m_progress(progress) {
    // Without a report type m_reports stays empty, and that alone turns reporting off in Report
    // and Link.
    if (m_kind.reportType) m_reports.emplace(std::move(objectId), m_kind.reportType);
}

CDownloadSteps::~CDownloadSteps() = default;

bool CDownloadSteps::Cancelled() const { return !m_record.keep_going || platform::StopRequestedOnThisThread(); }

// Only a stop of the worker silences posts here. A cleared keep_going does not, so steps test
// Cancelled() themselves before they post a failure that a cancel may have caused.
void CDownloadSteps::Post(DownloadStage stage, const std::wstring& message) {
    if (!platform::StopRequestedOnThisThread()) m_post(stage, message);
}

void CDownloadSteps::Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                            const std::wstring& downFlows) {
    if (!m_reports) return;
    m_reports->Add(opType, opStatus, code, downFlows,
                   m_kind.reportsCdn ? std::optional<std::wstring>(Utf8ToWide(m_cdnUrlType)) : std::nullopt);
}

void CDownloadSteps::SourceFailed() {
    if (m_sourceFailed) m_sourceFailed();
}

namespace {

// The folder itself, or the nearest folder above it that exists: where the
// missing ones would be made.
std::string ExistingFolderOf(std::string folder) {
    struct stat st;
    // Climbs one part at a time: for /games/a/b with only /games on disk it tries /games/a, then
    // ends at /games. An error other than ENOENT ends the climb, since the folder may exist but be
    // out of reach.
    for (size_t slash; stat(folder.c_str(), &st) != 0 && errno == ENOENT &&
                       (slash = folder.find_last_of('/')) != std::string::npos && slash > 0;)
        folder.resize(slash);
    return folder;
}

// Besides libcurl's own write error, -1 counts: Verify and Unpack pass it for failures on disk
// that have no libcurl code.
bool IsWriteFailure(int curlCode) { return curlCode == -1 || curlCode == CURLE_WRITE_ERROR; }

} // namespace

std::wstring CDownloadSteps::WithCause(const std::wstring& text, int curlCode, long status,
                                       const std::wstring& folder, uint64_t toCome) {
    std::wstring cause;
    // Only a write failure makes the folder worth examining. For other codes existing stays empty,
    // which switches off both disk causes below and leaves the server's status and the network.
    const std::string existing = IsWriteFailure(curlCode) ? ExistingFolderOf(platform::FileName(folder)) : "";
    const std::optional<uint64_t> free =
        existing.empty() ? std::nullopt : platform::Drives::FreeBytes(existing);
    // Permission is tested before space, as freeing space would not help in a folder that cannot
    // be written. With 500 bytes to come and 300 free the disk counts as full; with toCome 0 only
    // a disk with nothing free does.
    if (!existing.empty() && access(existing.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        cause = kCauseNoPermission;
    else if (free && *free <= toCome) cause = kCauseDiskFull;
    else if (status == 404) cause = kCauseNotOnServer;
    else if (status >= 400) cause = L"服务器返回 HTTP " + std::to_wstring(status) + L"，请稍后重试";
    else if (CHttpClient::IsNetworkFailure(curlCode)) cause = kCauseNetwork;
    return cause.empty() ? text : text + L"\n" + cause;
}

bool CDownloadSteps::Link(const std::string& source, int fileUrlType, std::string& link) {
    link = source;
    int code = 0;
    if (fileUrlType == 1) link = g_Data.GetEncryLinkForReport(source, &code, m_kind.reportType, m_cdnUrlType);
    if (!link.empty()) return true;
    // Used-up downloads are an answer about the account, not a failed transfer: the row gets its
    // own stage and no report is sent.
    if (fileUrlType == 1 && code == kCodeDownloadsUsedUp) {
        Post(DownloadStage::DownloadRefused, kUsedUp);
        return false;
    }
    Post(DownloadStage::DownloadFailed, m_kind.emptyLink);
    // Adds to the queue directly instead of through Report, because an empty link carries the CDN
    // type only when both flags of the kind allow it.
    if (m_reports)
        m_reports->Add(kTransfer, kFailed, L"0", L"0",
                       m_kind.reportsCdn && m_kind.emptyLinkReportsCdn
                           ? std::optional<std::wstring>(Utf8ToWide(m_cdnUrlType))
                           : std::nullopt);
    return false;
}

bool CDownloadSteps::Begin(const std::wstring& folder, const std::wstring& source, const std::string& link,
                           const wchar_t* refusal, std::wstring rowKey, intptr_t item, bool cancellable) {
    const wchar_t* failure = nullptr;
    m_folder = folder;
    // A target that cannot be set wins over the kind's refusal, and an empty folder over an
    // address without a file name.
    if (!m_file.SetTarget(folder, GetFileNamePart(source))) failure = folder.empty() ? kNoFolder : m_kind.emptyLink;
    else failure = refusal;
    if (failure) {
        Post(DownloadStage::DownloadFailed, failure);
        Report(kTransfer, kFailed, L"0", L"0");
        return false;
    }
    // Must be read before the transfer writes anything: Transfer subtracts it to report only the
    // bytes this task fetched.
    m_firstSize = m_file.ExistingSize();

    int code = 0;
    long status = 0;
    const int64_t remote = CHttpClient::GetRemoteFileSize(link, code, &status);
    // A size of 0 is refused like a failed query, as there would be nothing to measure the package
    // against.
    if (remote <= 0) {
        Post(DownloadStage::DownloadFailed, WithCause(kNoSize, code, status, folder, 0));
        Report(kTransfer, kFailed, CReportQueue::SizeQueryCode(code), L"0");
        SourceFailed();
        return false;
    }
    // Registered only now that the size is known, so a task that fails earlier never appears among
    // the running downloads.
    m_registration.emplace(m_record, m_kind.list, item, std::move(rowKey), remote, m_threadId, cancellable);
    return true;
}

bool CDownloadSteps::Transfer(const std::string& link) {
    for (;;) {
        int code = 0;
        const CPackageDownload::Transfer result = m_file.Download(link, m_record, m_progress.transfer, code);
        m_transferCode = code;
        // Complete ends without a report, while Done below reports the bytes fetched; both lead on
        // to Verify.
        if (result == CPackageDownload::Transfer::Complete) {
            Post(DownloadStage::WaitVerify);
            return true;
        }
        // A transfer that started over counts from byte 0; the bytes of
        // every attempt of this task count.
        if (m_record.start == 0) m_firstSize = 0;
        // With 40 bytes on disk at first and 100 now, 60 are reported; after a restart from byte 0
        // it is the full 100.
        const std::wstring flows = std::to_wstring(m_record.now - m_firstSize);
        if (result == CPackageDownload::Transfer::Done) {
            Post(DownloadStage::WaitVerify);
            Report(kTransfer, kDone, std::to_wstring(code), flows);
            return true;
        }
        if (Cancelled()) {
            Report(kTransfer, kFailed, std::to_wstring(code), flows);
            return false;
        }
        // The count lives in m_record, which Download also receives. A kind with transferRetries 0
        // fails on its first error.
        if (m_record.retries < m_kind.transferRetries) {
            if (!platform::SleepOnThisThread(std::chrono::milliseconds(kRetryPauseMs))) return false;
            ++m_record.retries;
            continue;
        }
        // Guards the subtraction: a total not above now, such as one still unknown, gives 0
        // instead of wrapping round to a huge number.
        const uint64_t toCome = m_record.total > m_record.now ? m_record.total - m_record.now : 0;
        Post(DownloadStage::DownloadFailed, WithCause(CPackageDownload::FormatCode(m_kind.transferFailed, code), code,
                                                      m_file.LastStatus(), m_folder, toCome));
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"%s", link.c_str());
        Report(kTransfer, kFailed, std::to_wstring(code), flows);
        SourceFailed();
        return false;
    }
}

bool CDownloadSteps::Verify(const std::string& md5, std::optional<DownloadStage> onMatch) {
    if (Cancelled()) return false;
    // Reuses the field that Transfer read as the byte offset of its attempt; from here it holds
    // the tick at which the phase began. Transfer must be done with it by now.
    m_record.start = install::PhaseStartTick();
    std::string digest;
    const CPackageDownload::Check check = m_file.Verify(md5, m_record, m_progress.verify, digest);
    if (check == CPackageDownload::Check::Match) {
        if (onMatch) Post(*onMatch);
        Report(kVerify, kDone, L"0", L"");
        return true;
    }
    // The failure lies with the file on disk, not the digest, so the row hears DownloadFailed and
    // the address is not blamed.
    if (check == CPackageDownload::Check::NotMoved) {
        Post(DownloadStage::DownloadFailed,
             WithCause(CPackageDownload::FormatCode(m_kind.notMoved, -1), -1, 0, m_folder, 0));
    } else if (!Cancelled()) {
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"md51:%s,md52:%s", digest.c_str(), md5.c_str());
        Post(DownloadStage::VerifyFailed, kDigestWrong);
        // Bytes fetched from the start that do not match: the address is bad.
        if (m_firstSize == 0) SourceFailed();
    }
    Report(kVerify, kFailed, L"0", L"");
    return false;
}

bool CDownloadSteps::Unpack(const std::wstring& target, const wchar_t* refusal, const std::wstring& size,
                            const std::wstring& stageName, const std::string& zipPwd,
                            const std::function<void()>& beforeMove, const std::function<void()>& afterMove,
                            const std::function<void(const std::vector<std::wstring>&)>& recordMoved,
                            const Replacing& replacing) {
    // The kind's own refusal keeps its message; space is looked at only when there is none.
    if (!refusal && !install::HasFreeSpace(target, CPackageDownload::SizeFromText(size))) refusal = kNoSpace;
    if (refusal) {
        if (!Cancelled()) Post(DownloadStage::UnzipFailed, refusal);
        Report(kInstall, kFailed, L"0", L"");
        return false;
    }
    m_record.start = install::PhaseStartTick();
    CStagedUnpack stage(target, stageName);
    int result = stage.Extract(m_file.Package(), zipPwd.c_str(), m_progress.unzip, &m_record);
    // Asked after extraction, because what would be replaced is known only from the staged files,
    // and before the move, so that declining leaves target untouched.
    if (result == CUnzipHelper::kOk && !Cancelled() && replacing.confirm) {
        const std::vector<std::wstring> replaced = stage.WouldReplace();
        if (!replaced.empty() && !replacing.confirm(replaced)) {
            if (!Cancelled()) Post(DownloadStage::UnzipFailed, kReplaceDeclined);
            Report(kInstall, kFailed, L"0", L"");
            return false;
        }
    }
    if (result == CUnzipHelper::kOk && !Cancelled()) {
        // From here the folder holds a mix of old and new files until the
        // last one moved.
        if (beforeMove) beforeMove();
        // One gate holds everything the move replaces: Undo puts it back after a failure, Take
        // hands it to replacing.done after success.
        install::CFolderGate gate;
        const bool moved = stage.MoveIntoPlace(gate);
        // Also what a failed move brought: it is the item's to take away.
        if (recordMoved && !stage.MovedEntries().empty()) recordMoved(stage.MovedEntries());
        // The order matters: afterMove finishes the item's bookkeeping before the row hears
        // Installed, and done comes last because it may post InstallUndone. An install that
        // replaced nothing skips done, as there is nothing to bring back.
        if (moved) {
            if (afterMove) afterMove();
            Post(DownloadStage::Installed);
            Report(kInstall, kDone, L"0", L"");
            if (replacing.done && !gate.Outcome().moved.empty()) replacing.done(gate.Take());
            return true;
        }
        install::CFolderGate::Undo(gate.Outcome());
        // Extraction had succeeded, so result still says kOk; it is changed for the shared failure
        // path below, which may report it as the code.
        result = CUnzipHelper::kStopped;
    }
    if (!Cancelled())
        Post(DownloadStage::UnzipFailed,
             WithCause(kUnzipFailed, -1, 0, target, CPackageDownload::SizeFromText(size)));
    Report(kInstall, kFailed, m_kind.reportsUnzipCode ? std::to_wstring(result) : L"0", L"");
    return false;
}

CDownloadSteps::Replacing CDownloadSteps::AskAround(const Undoable& item, const std::wstring& target,
                                                    const BoxAsk& ask) {
    // Empty functions make Unpack replace without a question and offer no undo.
    if (!ask) return {};
    // Read before Unpack runs, since the install may rewrite the record and the mark; an undo
    // needs them as they were.
    const install::InstalledMarks marks = install::ReadInstalledMarks();
    const install::InstalledEntries before = install::ReadInstalledEntries(marks, item.record, item.id);
    const bool wasInstalled = item.mark && install::IsItemInstalled(*item.mark, item.id, marks);
    Replacing replacing;
    if (item.askFirst)
        replacing.confirm = [item, ask, before, target](const std::vector<std::wstring>& replaced) {
            // Asks only about entries the item's record does not list: if A and B would be
            // replaced and A is recorded, the question names B alone. An answer other than 1, the
            // first button, declines.
            const std::vector<std::wstring> players = install::NotRecorded(before, target, replaced);
            return players.empty() ||
                   ask({item.title, install::ReplaceQuestion(target, players), 2, L"继续", L"取消"}) == 1;
        };
    // Holds copies of the item and the earlier record, but a plain pointer to this object, which
    // must therefore outlive the returned Replacing.
    replacing.done = [this, item, ask, before, wasInstalled](install::TrashOutcome outcome) {
        const auto box = [&](const std::wstring& text, int type, const std::wstring& first,
                             const std::wstring& second) { return ask({item.title, text, type, first, second}); };
        if (install::OfferUndo(outcome, L"", box) == install::Undo::Kept) return;
        // The record and the mark go back before the post, so that a handler of InstallUndone that
        // reads them finds the earlier state.
        install::WriteInstalledEntries(item.record, item.id, before);
        if (item.mark) install::SetItemInstalled(*item.mark, item.id, wasInstalled);
        Post(DownloadStage::InstallUndone);
    };
    return replacing;
}
