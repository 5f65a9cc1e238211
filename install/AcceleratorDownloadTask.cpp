#include "install/AcceleratorDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/AcceleratorUninstall.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "install/WinePrefixes.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

const DownloadKind kAcceleratorKind{.list = install::kKindAccelerator,
                                    .reportType = L"3",
                                    .emptyLink = L"下载失败，下载地址为空字符串！",
                                    .transferFailed = L"下载出错！(0x%x)"};

std::wstring InstallerFolder(const AcceleratorInfo& info) {
    if (info.type == 4) return install::GetAcceleratorDownloadPath(jsonread::AtoiText(info.software_id));
    return g_AppPath + L"cache/";
}

} // namespace

CAcceleratorDownloadTask::CAcceleratorDownloadTask(AcceleratorInfo info, uint32_t threadId, PostFunc post,
                                                   ProgressFuncs progress)
    : m_info(std::move(info)),
      m_post(post),
      m_steps(kAcceleratorKind, m_info.software_id, m_info.cdn_url_type, threadId,
              [this](DownloadStage stage, const std::wstring& message) { m_post(stage, m_info, message); },
              progress) {}

std::wstring CAcceleratorDownloadTask::InstallerPath(const AcceleratorInfo& info) {
    CPackageDownload file;
    return file.SetTarget(InstallerFolder(info), GetFileNamePart(Utf8ToWide(info.file_url))) ? file.Package()
                                                                                              : std::wstring();
}

void CAcceleratorDownloadTask::Run() {
    std::string link;
    if (!m_steps.Link(m_info.file_url, m_info.file_url_type, link) ||
        !m_steps.Begin(InstallerFolder(m_info), Utf8ToWide(m_info.file_url), link, nullptr, m_info.software_id) ||
        !m_steps.Transfer(link))
        return;
    // Its installer runs in the prefix of the player's game, which a game
    // manager may have made since the prefixes were last looked for: looked
    // for here, off the window's thread.
    // Only type 4 runs its installer here; the window runs the others'.
    if (m_info.type != 4) {
        if (!m_steps.Verify(m_info.file_md5, std::nullopt)) return;
        install::RefreshWinePrefixes();
        m_info.game_prefix = install::AcceleratorGamePrefix();
        m_steps.Post(DownloadStage::Downloaded);
        return;
    }
    if (!m_steps.Verify(m_info.file_md5, DownloadStage::WaitInstall)) return;
    install::RefreshWinePrefixes();
    RunInstaller();
}

void CAcceleratorDownloadTask::RunInstaller() {
    if (m_steps.Cancelled()) return;
    bool stopped = false;
    std::wstring why;
    std::string prefix;
    if (!install::RunProgramAndWait(m_steps.File().Package(), &stopped, &why, &prefix)) {
        // The row would wait at "等待安装" for an installer that never runs.
        // A refusal that tells the player what to do is shown as it is.
        m_steps.Post(DownloadStage::DownloadFailed, install::IsRefusal(why) ? why : std::wstring(kCannotStart));
        return;
    }
    // Its uninstaller and programs run where it was installed, also when
    // its folders lie in no prefix and the player's game decided.
    install::WriteRecord(install::RecordKind::Accelerator, m_info.software_id, install::RecordKey::WinePrefix,
                         platform::FromFileName(prefix));
    if (!stopped) m_steps.Post(DownloadStage::Installed);
}
