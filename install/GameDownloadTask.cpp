#include "install/GameDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "install/StagedUnpack.h"
#include "install/ReportCodes.h"
#include "install/TaskProgress.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

using namespace install::report;

// Games in the reports and the link request.
const wchar_t* const kReportType = L"1";

} // namespace

CGameDownloadTask::CGameDownloadTask(Kind kind, GameInfo info, uint32_t threadId, PostFunc post,
                                     ProgressFuncs progress)
    : m_kind(kind),
      m_info(std::move(info)),
      m_reports(m_info.game_id, kReportType),
      m_threadId(threadId),
      m_post(post),
      m_progress(progress) {}

bool CGameDownloadTask::Cancelled() const { return !m_record.keep_going || platform::StopRequestedOnThisThread(); }

void CGameDownloadTask::Post(Stage stage, const std::wstring& message) {
    if (!platform::StopRequestedOnThisThread()) m_post(stage, m_info, message);
}

void CGameDownloadTask::Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                               const std::wstring& downFlows, bool withCdn) {
    m_reports.Add(opType, opStatus, code, downFlows,
                  withCdn ? std::optional<std::wstring>(Utf8ToWide(m_info.cdn_url_type)) : std::nullopt);
}

void CGameDownloadTask::RecordFailedSource() { install::SetGameDownloadErrorUrl(m_info.game_id, Utf8ToWide(m_source)); }

void CGameDownloadTask::Run() {
    m_source = m_info.file_url;
    const std::string failed = WideToUtf8(install::GetGameDownloadErrorUrl(m_info.game_id));
    if (!failed.empty() && failed == m_info.file_url && !m_info.spare_file_url.empty()) {
        m_source = m_info.spare_file_url;
        m_spare = true;
    }

    std::string link;
    if (Link(link) == Step::End) return;

    const std::wstring folder = install::GetGameDownloadPath(jsonread::AtoiText(m_info.game_id));
    if (!m_file.SetTarget(folder, GetFileNamePart(Utf8ToWide(m_source)))) {
        Post(Stage::DownloadFailed, folder.empty() ? kNoFolder : (IsLauncher() ? kLauncherEmptyLink : kGameEmptyLink));
        Report(kTransfer, kFailed, L"0", L"0");
        return;
    }
    m_firstSize = m_file.ExistingSize();

    int code = 0;
    const int64_t remote = CHttpClient::GetRemoteFileSize(link, code);
    if (remote <= 0) {
        Post(Stage::DownloadFailed, kNoSize);
        Report(kTransfer, kFailed, CReportQueue::SizeQueryCode(code), L"0");
        RecordFailedSource();
        return;
    }

    install::TaskRegistration registration(m_record, install::kKindGame, reinterpret_cast<intptr_t>(&m_info),
                                           m_info.game_id, remote, m_threadId);

    if (Transfer(link) == Step::End || Verify() == Step::End) return;
    if (IsLauncher()) RunLauncherSetup();
    else Install();
}

CGameDownloadTask::Step CGameDownloadTask::Link(std::string& link) {
    link = m_source;
    int code = 0;
    if (m_info.file_url_type == 1) link = g_Data.GetEncryLinkForReport(m_source, &code, kReportType, m_info.cdn_url_type);
    if (!link.empty()) return Step::Next;
    if (m_info.file_url_type == 1 && code == kCodeDownloadsUsedUp) {
        Post(Stage::DownloadRefused, kUsedUp);
    } else {
        Post(Stage::DownloadFailed, IsLauncher() ? kLauncherEmptyLink : kGameEmptyLink);
        // The Nexon worker reports an empty link without the CDN type.
        Report(kTransfer, kFailed, L"0", L"0", m_kind != Kind::NexonLauncher);
    }
    return Step::End;
}

CGameDownloadTask::Step CGameDownloadTask::Transfer(const std::string& link) {
    for (;;) {
        int code = 0;
        const CPackageDownload::Transfer result = m_file.Download(link, m_record, m_progress.transfer, code);
        if (result == CPackageDownload::Transfer::Complete) {
            Post(Stage::WaitVerify);
            return Step::Next;
        }
        if (m_record.start == 0) m_firstSize = 0;
        const std::wstring flows = std::to_wstring(m_record.now - m_firstSize);
        if (result == CPackageDownload::Transfer::Done) {
            Post(Stage::WaitVerify);
            Report(kTransfer, kDone, std::to_wstring(code), flows);
            return Step::Next;
        }
        if (Cancelled()) {
            Report(kTransfer, kFailed, std::to_wstring(code), flows);
            return Step::End;
        }
        if (m_record.retries < 2) {
            if (!platform::SleepOnThisThread(std::chrono::milliseconds(kRetryPauseMs))) return Step::End;
            ++m_record.retries;
            continue;
        }
        Post(Stage::DownloadFailed,
             IsLauncher() ? std::wstring(kLauncherTransferFailed)
                          : CPackageDownload::FormatCode(kGameTransferFailed, code));
        Report(kTransfer, kFailed, std::to_wstring(code), flows);
        RecordFailedSource();
        return Step::End;
    }
}

CGameDownloadTask::Step CGameDownloadTask::Verify() {
    if (Cancelled()) return Step::End;
    m_record.start = install::PhaseStartTick();
    const std::string& expected = m_spare ? m_info.spare_file_md5 : m_info.file_md5;
    std::string digest;
    const CPackageDownload::Check check = m_file.Verify(expected, m_record, m_progress.verify, digest);
    if (check == CPackageDownload::Check::Match) {
        Post(Stage::WaitUnzip);
        Report(kVerify, kDone, L"0", L"");
        return Step::Next;
    }
    if (check == CPackageDownload::Check::NotMoved) {
        Post(Stage::DownloadFailed, CPackageDownload::FormatCode(kGameTransferFailed, -1));
    } else if (!Cancelled()) {
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"md51:%s,md52:%s", digest.c_str(), expected.c_str());
        Post(Stage::VerifyFailed, kDigestWrong);
        if (m_firstSize == 0) RecordFailedSource();
    }
    Report(kVerify, kFailed, L"0", L"");
    return Step::End;
}

void CGameDownloadTask::Install() {
    if (Cancelled()) return;
    if (m_info.install_type == L"1") {
        // The package is the game's setup: started, not waited for.
        std::wstring why;
        platform::Process setup = install::StartProgram(m_file.Package(), {}, {}, &why);
        if (!setup.IsStarted()) {
            Post(Stage::UnzipFailed, why);
            Report(kInstall, kFailed, L"0", L"");
            return;
        }
        setup.Detach();
        Post(Stage::Installed);
        return;
    }

    const std::wstring target = install::GetGameInstallPath(jsonread::AtoiText(m_info.game_id));
    const wchar_t* failure = nullptr;
    if (target.empty() || target[0] != L'/') failure = kNoFolder;
    else if (!install::HasFreeSpace(target, CPackageDownload::SizeFromText(m_info.size)))
        failure = kNoSpace;
    if (failure) {
        if (!Cancelled()) Post(Stage::UnzipFailed, failure);
        Report(kInstall, kFailed, L"0", L"");
        return;
    }

    m_record.start = install::PhaseStartTick();
    CStagedUnpack stage(target, L"game_" + m_info.game_id);
    int result = stage.Extract(m_file.Package(), m_info.zip_pwd.c_str(), m_progress.unzip, &m_record);
    if (result == CUnzipHelper::kOk && !Cancelled()) {
        install::SetItemInstalled(install::RecordKind::Game, m_info.game_id, false);
        if (stage.MoveIntoPlace()) {
            Post(Stage::Installed);
            Report(kInstall, kDone, L"0", L"");
            return;
        }
        result = CUnzipHelper::kStopped;
    }
    if (!Cancelled()) Post(Stage::UnzipFailed, kUnzipFailed);
    Report(kInstall, kFailed, std::to_wstring(result), L"");
}

void CGameDownloadTask::RunLauncherSetup() {
    if (Cancelled()) return;
    // The handler asks the registry whether the setup installed the
    // launcher, so it hears of the end whether or not the setup started.
    bool stopped = false;
    install::RunProgramAndWait(m_file.Package(), &stopped);
    if (!stopped) Post(Stage::LauncherSetupEnded);
}
