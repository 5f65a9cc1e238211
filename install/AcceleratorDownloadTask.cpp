#include "install/AcceleratorDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "install/ReportCodes.h"
#include "install/TaskProgress.h"
#include "platform/StopToken.h"

namespace {

using namespace install::report;

// Accelerators in the reports and the link request.
const wchar_t* const kReportType = L"3";

std::wstring InstallerFolder(const AcceleratorInfo& info) {
    if (info.type == 4) return install::GetAcceleratorDownloadPath(jsonread::AtoiText(info.software_id));
    return g_AppPath + L"cache/";
}

} // namespace

CAcceleratorDownloadTask::CAcceleratorDownloadTask(AcceleratorInfo info, uint32_t threadId, PostFunc post,
                                                   ProgressFuncs progress)
    : m_info(std::move(info)),
      m_reports(m_info.software_id, kReportType),
      m_threadId(threadId),
      m_post(post),
      m_progress(progress) {}

bool CAcceleratorDownloadTask::Cancelled() const {
    return !m_record.keep_going || platform::StopRequestedOnThisThread();
}

void CAcceleratorDownloadTask::Post(Stage stage, const std::wstring& message) {
    if (!platform::StopRequestedOnThisThread()) m_post(stage, m_info, message);
}

void CAcceleratorDownloadTask::Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                                      const std::wstring& downFlows) {
    m_reports.Add(opType, opStatus, code, downFlows);
}

std::wstring CAcceleratorDownloadTask::InstallerPath(const AcceleratorInfo& info) {
    CPackageDownload file;
    return file.SetTarget(InstallerFolder(info), GetFileNamePart(Utf8ToWide(info.file_url))) ? file.Package()
                                                                                              : std::wstring();
}

void CAcceleratorDownloadTask::Run() {
    std::string link = m_info.file_url;
    int code = 0;
    if (m_info.file_url_type == 1)
        link = g_Data.GetEncryLinkForReport(m_info.file_url, &code, kReportType, m_info.cdn_url_type);
    if (link.empty()) {
        if (m_info.file_url_type == 1 && code == kCodeDownloadsUsedUp) {
            Post(Stage::DownloadRefused, kUsedUp);
        } else {
            Post(Stage::DownloadFailed, kEmptyLink);
            Report(kTransfer, kFailed, L"0", L"0");
        }
        return;
    }

    const std::wstring folder = InstallerFolder(m_info);
    if (!m_file.SetTarget(folder, GetFileNamePart(Utf8ToWide(m_info.file_url)))) {
        Post(Stage::DownloadFailed, folder.empty() ? kNoFolder : kEmptyLink);
        Report(kTransfer, kFailed, L"0", L"0");
        return;
    }

    const int64_t remote = CHttpClient::GetRemoteFileSize(link, code);
    if (remote <= 0) {
        Post(Stage::DownloadFailed, kNoSize);
        Report(kTransfer, kFailed, CReportQueue::SizeQueryCode(code), L"0");
        return;
    }

    install::TaskRegistration registration(m_record, install::kKindAccelerator,
                                           reinterpret_cast<intptr_t>(&m_info), m_info.software_id, remote,
                                           m_threadId);

    if (!Transfer(link) || !Verify()) return;
    if (m_info.type == 4) RunInstaller();
    else Post(Stage::Downloaded);
}

bool CAcceleratorDownloadTask::Transfer(const std::string& link) {
    int code = 0;
    const CPackageDownload::Transfer result = m_file.Download(link, m_record, m_progress.transfer, code);
    if (result == CPackageDownload::Transfer::Complete) {
        Post(Stage::WaitVerify);
        return true;
    }
    const std::wstring flows = std::to_wstring(m_record.now - m_record.start);
    if (result == CPackageDownload::Transfer::Done) {
        Post(Stage::WaitVerify);
        Report(kTransfer, kDone, std::to_wstring(code), flows);
        return true;
    }
    if (!Cancelled()) Post(Stage::DownloadFailed, CPackageDownload::FormatCode(kTransferFailed, code));
    Report(kTransfer, kFailed, std::to_wstring(code), flows);
    return false;
}

bool CAcceleratorDownloadTask::Verify() {
    if (Cancelled()) return false;
    m_record.start = install::PhaseStartTick();
    std::string digest;
    const CPackageDownload::Check check = m_file.Verify(m_info.file_md5, m_record, m_progress.verify, digest);
    if (check == CPackageDownload::Check::Match) {
        if (m_info.type == 4) Post(Stage::WaitInstall);
        Report(kVerify, kDone, L"0", L"");
        return true;
    }
    if (check == CPackageDownload::Check::NotMoved) {
        Post(Stage::DownloadFailed, CPackageDownload::FormatCode(kTransferFailed, -1));
    } else if (!Cancelled()) {
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"md51:%s,md52:%s", digest.c_str(), m_info.file_md5.c_str());
        Post(Stage::VerifyFailed, kDigestWrong);
    }
    Report(kVerify, kFailed, L"0", L"");
    return false;
}

void CAcceleratorDownloadTask::RunInstaller() {
    if (Cancelled()) return;
    bool stopped = false;
    std::wstring why;
    if (!install::RunProgramAndWait(m_file.Package(), &stopped, &why)) {
        // The row would wait at "等待安装" for an installer that never runs.
        Post(Stage::DownloadFailed, why == install::kNoWine ? why : std::wstring(kCannotStart));
        return;
    }
    if (!stopped) Post(Stage::Installed);
}
