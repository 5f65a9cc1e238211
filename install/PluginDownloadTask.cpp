#include "install/PluginDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/StagedUnpack.h"
#include "install/ReportCodes.h"
#include "install/TaskProgress.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

using namespace install::report;

// Plugins in the reports and the link request.
const wchar_t* const kReportType = L"2";

} // namespace

CPluginDownloadTask::CPluginDownloadTask(PluginInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress)
    : m_info(std::move(info)),
      m_reports(m_info.plugins_id, kReportType),
      m_threadId(threadId),
      m_post(std::move(post)),
      m_progress(progress) {}

CPluginDownloadTask::CPluginDownloadTask(PluginInfo info, LocalAddOn local, uint32_t threadId, PostFunc post,
                                         ProgressFuncs progress)
    : CPluginDownloadTask(std::move(info), threadId, std::move(post), progress) {
    m_local = std::move(local);
}

bool CPluginDownloadTask::Cancelled() const {
    return !m_record.keep_going || platform::StopRequestedOnThisThread();
}

void CPluginDownloadTask::Post(Stage stage, const std::wstring& message) {
    if (!platform::StopRequestedOnThisThread()) m_post(stage, m_info, message);
}

void CPluginDownloadTask::Report(const wchar_t* opType, const wchar_t* opStatus, const std::wstring& code,
                                 const std::wstring& downFlows) {
    m_reports.Add(opType, opStatus, code, downFlows);
}

void CPluginDownloadTask::Run() {
    std::string link;
    if (Link(link) == Step::End) return;

    // The package file: the download folder and the last part of the
    // catalogue's address, which must name a file inside that folder.
    const std::wstring folder =
        m_local ? m_local->addOns : install::GetPluginDownloadPath(jsonread::AtoiText(m_info.plugins_id));
    if (!m_file.SetTarget(folder, GetFileNamePart(Utf8ToWide(m_info.file_url)))) {
        Post(Stage::DownloadFailed, folder.empty() ? kNoFolder : kEmptyLink);
        Report(kTransfer, kFailed, L"0", L"0");
        return;
    }
    if (!IsWritableFolder(folder)) {
        Post(Stage::DownloadFailed, kProtectedFolder);
        Report(kTransfer, kFailed, L"0", L"0");
        return;
    }

    int code = 0;
    const int64_t remote = CHttpClient::GetRemoteFileSize(link, code);
    if (remote <= 0) {
        Post(Stage::DownloadFailed, kNoSize);
        Report(kTransfer, kFailed, CReportQueue::SizeQueryCode(code), L"0");
        return;
    }

    install::TaskRegistration registration(m_record, m_local ? install::kKindLocalPlugin : install::kKindPlugin,
                                           reinterpret_cast<intptr_t>(&m_info),
                                           m_local ? m_local->rowKey : m_info.plugins_id, remote, m_threadId,
                                           !m_local);

    if (Transfer(link) == Step::End || Verify() == Step::End) return;
    Unpack();
}

CPluginDownloadTask::Step CPluginDownloadTask::Link(std::string& link) {
    link = m_info.file_url;
    int code = 0;
    if (m_info.file_url_type == 1)
        link = g_Data.GetEncryLinkForReport(m_info.file_url, &code, kReportType, m_info.cdn_url_type);
    if (!link.empty()) return Step::Next;
    if (m_info.file_url_type == 1 && code == kCodeDownloadsUsedUp) {
        Post(Stage::DownloadRefused, kUsedUp);
    } else {
        Post(Stage::DownloadFailed, kEmptyLink);
        Report(kTransfer, kFailed, L"0", L"0");
    }
    return Step::End;
}

CPluginDownloadTask::Step CPluginDownloadTask::Transfer(const std::string& link) {
    int code = 0;
    const CPackageDownload::Transfer result = m_file.Download(link, m_record, m_progress.transfer, code);
    if (result == CPackageDownload::Transfer::Complete) {
        Post(Stage::WaitVerify);
        return Step::Next;
    }
    const std::wstring flows = std::to_wstring(m_record.now - m_record.start);
    if (result == CPackageDownload::Transfer::Done) {
        Post(Stage::WaitVerify);
        Report(kTransfer, kDone, std::to_wstring(code), flows);
        return Step::Next;
    }
    if (!Cancelled()) {
        Post(Stage::DownloadFailed, CPackageDownload::FormatCode(kTransferFailed, code));
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"%s", link.c_str());
    }
    Report(kTransfer, kFailed, std::to_wstring(code), flows);
    return Step::End;
}

CPluginDownloadTask::Step CPluginDownloadTask::Verify() {
    if (Cancelled()) return Step::End;
    m_record.start = install::PhaseStartTick();
    std::string digest;
    const CPackageDownload::Check check = m_file.Verify(m_info.file_md5, m_record, m_progress.verify, digest);
    if (check == CPackageDownload::Check::Match) {
        Post(Stage::WaitUnzip);
        Report(kVerify, kDone, L"0", L"");
        return Step::Next;
    }
    if (check == CPackageDownload::Check::NotMoved) {
        Post(Stage::DownloadFailed, CPackageDownload::FormatCode(kTransferFailed, -1));
    } else if (!Cancelled()) {
        g_Log.WriteLogFormat(kLogSource, __LINE__, L"md51:%s,md52:%s", digest.c_str(), m_info.file_md5.c_str());
        Post(Stage::VerifyFailed, kDigestWrong);
    }
    Report(kVerify, kFailed, L"0", L"");
    return Step::End;
}

CPluginDownloadTask::Step CPluginDownloadTask::Unpack() {
    if (Cancelled()) return Step::End;
    for (wchar_t& c : m_info.install_folder)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    if (!m_local && m_info.install_type == L"2") {  // a program the row starts: nothing to unpack
        Post(Stage::Installed);
        return Step::End;
    }

    // An unknown install folder never turns into a file-system root.
    const std::wstring recorded =
        m_local ? m_local->addOns : install::GetPluginInstallPath(jsonread::AtoiText(m_info.plugins_id));
    const std::wstring target = recorded.empty() || recorded[0] != L'/'
                                    ? std::wstring()
                                    : InstallTarget(m_info.install_folder, recorded);
    const wchar_t* failure = nullptr;
    if (target.empty()) failure = recorded.empty() || recorded[0] != L'/' ? kNoFolder : kNoLauncher;
    else if (!IsWritableFolder(target) || !IsWritableFolder(recorded))
        failure = kProtectedFolder;
    else if (!install::HasFreeSpace(target, CPackageDownload::SizeFromText(m_info.size)))
        failure = kNoSpace;
    if (failure) {
        if (!Cancelled()) Post(Stage::UnzipFailed, failure);
        Report(kInstall, kFailed, L"0", L"");
        return Step::End;
    }

    m_record.start = install::PhaseStartTick();
    // A local add-on and the same plugin of the catalogue list may unpack at
    // the same time: each has a staging folder of its own.
    CStagedUnpack stage(target, (m_local ? L"local-" : L"") + m_info.plugins_id);
    const int result = stage.Extract(m_file.Package(), m_info.zip_pwd.c_str(), m_progress.unzip, &m_record);
    if (result == CUnzipHelper::kOk && !Cancelled()) {
        // From here the folder holds a mix of old and new files until the
        // last one moved: the plugin does not count as installed meanwhile.
        if (!m_local) install::SetItemInstalled(install::RecordKind::Plugin, m_info.plugins_id, false);
        if (stage.MoveIntoPlace()) {
            // A local add-on's package lies among the add-ons: it goes now,
            // not when (or whether) its row hears of it.
            if (m_local) CPackageDownload::RemoveFile(m_file.Package());
            Post(Stage::Installed);
            Report(kInstall, kDone, L"0", L"");
            return Step::End;
        }
    }
    if (!Cancelled()) Post(Stage::UnzipFailed, kUnzipFailed);
    Report(kInstall, kFailed, L"0", L"");
    return Step::End;
}

bool CPluginDownloadTask::IsWritableFolder(const std::wstring& folder) {
    std::wstring game = InstallTarget(L"wow", folder);
    while (game.size() > 1 && game.back() == L'/') game.pop_back();
    return !platform::IsProtectedFolder(platform::FileName(folder)) &&
           !platform::IsProtectedFolder(platform::FileName(game));
}

std::wstring CPluginDownloadTask::InstallTarget(const std::wstring& installFolder, const std::wstring& recorded) {
    // The first path part named "interface" (any case), as [begin, end).
    size_t begin = std::wstring::npos, end = 0;
    for (size_t b = 0; b <= recorded.size();) {
        size_t e = recorded.find(L'/', b);
        if (e == std::wstring::npos) e = recorded.size();
        if (platform::EqualsNoCase(std::wstring_view(recorded).substr(b, e - b), L"interface")) {
            begin = b;
            end = e;
            break;
        }
        b = e + 1;
    }
    const bool found = begin != std::wstring::npos;
    if (installFolder == L"wow") return found ? recorded.substr(0, begin) : recorded;
    if (installFolder == L"interface") return found ? recorded.substr(0, end) + L"/" : recorded;
    if (installFolder != L"winterspringlauncher") return recorded;

    // The launcher's folder, looked for upwards; a path without one is no
    // place to unpack into.
    std::wstring folder = found ? recorded.substr(0, begin > 0 ? begin - 1 : 0) : recorded;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    while (folder.size() > 1) {
        bool hasLauncher = false;
        install::WalkFolder(folder, install::FindLauncherFile, false, &hasLauncher, L"*.*");
        if (hasLauncher) return folder;
        size_t slash = folder.rfind(L'/');
        if (slash == std::wstring::npos || slash == 0) break;
        folder.resize(slash);
    }
    return {};
}
