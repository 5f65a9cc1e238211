/*
 * Takes one catalogue entry through link, transfer, digest check and then install or launcher
 * setup, all over one CDownloadSteps whose stages go to the window through m_post. Run decides on
 * the main or the spare address first, because the link, the recorded failure and the digest all
 * follow from that choice. A step that returns false ends the run there. Only the kind Game
 * reaches Install; the two launcher kinds run their package and wait for its end.
 */
#include "install/GameDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/ProgramStart.h"
#include "install/ReportCodes.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

using namespace install::report;

const DownloadKind kGameKind{.list = install::kKindGame,
                             .reportType = L"1",
                             .emptyLink = L"下载出错，下载地址为空字符串！",
                             .transferFailed = L"下载出错！(0x%x)",
                             .transferRetries = 2,
                             .reportsUnzipCode = true,
                             .reportsCdn = true};
// Copied from kGameKind with other texts, so it must stand below it: objects of one source file
// are initialised from top to bottom. This transferFailed text has no place for an error code.
const DownloadKind kReflectionKind = [] {
    DownloadKind kind = kGameKind;
    kind.emptyLink = L"下载失败，下载地址为空字符串！";
    kind.transferFailed = L"下载出错！";
    return kind;
}();
// The Nexon worker reports an empty link without the CDN type.
const DownloadKind kNexonKind = [] {
    DownloadKind kind = kReflectionKind;
    kind.emptyLinkReportsCdn = false;
    return kind;
}();

const DownloadKind& KindData(CGameDownloadTask::Kind kind) {
    switch (kind) {
    case CGameDownloadTask::Kind::NexonLauncher: return kNexonKind;
    case CGameDownloadTask::Kind::ReflectionLauncher: return kReflectionKind;
    case CGameDownloadTask::Kind::Game: break;
    }
    return kGameKind;
}

} // namespace

CGameDownloadTask::CGameDownloadTask(Kind kind, GameInfo info, uint32_t threadId, PostFunc post,
                                     ProgressFuncs progress)
    : m_kind(kind),
      m_info(std::move(info)),
      m_post(post),
      m_steps(KindData(kind), m_info.game_id, m_info.cdn_url_type, threadId,
              [this](DownloadStage stage, const std::wstring& message) { m_post(stage, m_info, message); },
              progress) {
    // Records whichever address is in use. A failed spare thereby overwrites the main address,
    // which sends the next task back to the main one.
    m_steps.OnSourceFailed([this] { install::SetGameDownloadErrorUrl(m_info.game_id, Utf8ToWide(m_source)); });
}

void CGameDownloadTask::Run() {
    m_source = m_info.file_url;
    const std::string failed = WideToUtf8(install::GetGameDownloadErrorUrl(m_info.game_id));
    // With main A and spare B: a record of A selects B; once B has failed the record is B, which
    // differs from A, so A is taken again. Without a spare, A is tried each time.
    if (!failed.empty() && failed == m_info.file_url && !m_info.spare_file_url.empty()) {
        m_source = m_info.spare_file_url;
        m_spare = true;
    }

    std::string link;
    if (!m_steps.Link(m_source, m_info.file_url_type, link)) return;
    const std::wstring folder = install::GetGameDownloadPath(jsonread::AtoiText(m_info.game_id));
    if (!m_steps.Begin(folder, Utf8ToWide(m_source), link, nullptr, m_info.game_id)) return;
    // The digest must belong to the address in use: the spare package has its own MD5, and
    // checking it against file_md5 would refuse a good file.
    if (!m_steps.Transfer(link) ||
        !m_steps.Verify(m_spare ? m_info.spare_file_md5 : m_info.file_md5, DownloadStage::WaitUnzip))
        return;
    if (m_kind != Kind::Game) RunLauncherSetup();
    else Install();
}

void CGameDownloadTask::Install() {
    if (m_steps.Cancelled()) return;
    if (m_info.install_type == L"1") {
        // The package is the game's setup: started, not waited for.
        std::wstring why;
        platform::Process setup = install::StartProgram(m_steps.File().Package(), {}, {}, &why);
        if (!setup.IsStarted()) {
            m_steps.Post(DownloadStage::UnzipFailed, why);
            m_steps.Report(kInstall, kFailed, L"0", L"");
            return;
        }
        setup.Detach();
        m_steps.Post(DownloadStage::Installed);
        return;
    }

    const std::wstring target = install::GetGameInstallPath(jsonread::AtoiText(m_info.game_id));
    // A target that is empty or not absolute hands Unpack the text kNoFolder in place of nullptr.
    // The callbacks clear the installed mark and record the moved entries under target;
    // FolderBelongsToItemAlone later relies on that record to tell the game's files from the
    // player's.
    m_steps.Unpack(target, target.empty() || target[0] != L'/' ? CDownloadSteps::kNoFolder : nullptr, m_info.size,
                   L"game_" + m_info.game_id, m_info.zip_pwd,
                   [&] { install::SetItemInstalled(install::RecordKind::Game, m_info.game_id, false); }, {},
                   [&](const std::vector<std::wstring>& moved) {
                       install::RecordInstalledEntries(install::RecordKind::Game, m_info.game_id, target, moved);
                   },
                   m_steps.AskAround({.record = install::RecordKind::Game,
                                      .mark = install::RecordKind::Game,
                                      .id = m_info.game_id,
                                      .title = m_info.name},
                                     target, m_ask));
}

void CGameDownloadTask::RunLauncherSetup() {
    if (m_steps.Cancelled()) return;
    // The handler asks the registry whether the setup installed the
    // launcher, so it hears of the end whether or not the setup started.
    bool stopped = false;
    install::RunProgramAndWait(m_steps.File().Package(), &stopped);
    // A stopped wait posts nothing, as the setup's end was not seen.
    if (!stopped) m_steps.Post(DownloadStage::LauncherSetupEnded);
}
