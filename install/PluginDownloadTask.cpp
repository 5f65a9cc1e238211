#include "install/PluginDownloadTask.h"

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/ReportCodes.h"
#include "install/TaskProgress.h"
#include "platform/SafePaths.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

using namespace install::report;

const DownloadKind kPluginKind{.list = install::kKindPlugin,
                               .reportType = L"2",
                               .emptyLink = L"下载失败，下载地址为空字符串！",
                               .transferFailed = L"下载出错！(0x%x)"};
// A local add-on is a plugin shown on another list.
const DownloadKind kLocalPluginKind{.list = install::kKindLocalPlugin,
                                    .reportType = L"2",
                                    .emptyLink = L"下载失败，下载地址为空字符串！",
                                    .transferFailed = L"下载出错！(0x%x)"};

} // namespace

CPluginDownloadTask::CPluginDownloadTask(PluginInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress)
    : CPluginDownloadTask(std::move(info), std::nullopt, threadId, std::move(post), progress) {}

CPluginDownloadTask::CPluginDownloadTask(PluginInfo info, LocalAddOn local, uint32_t threadId, PostFunc post,
                                         ProgressFuncs progress)
    : CPluginDownloadTask(std::move(info), std::optional<LocalAddOn>(std::move(local)), threadId, std::move(post),
                          progress) {}

CPluginDownloadTask::CPluginDownloadTask(PluginInfo info, std::optional<LocalAddOn> local, uint32_t threadId,
                                         PostFunc post, ProgressFuncs progress)
    : m_info(std::move(info)),
      m_local(std::move(local)),
      m_post(std::move(post)),
      m_steps(m_local ? kLocalPluginKind : kPluginKind, m_info.plugins_id, m_info.cdn_url_type, threadId,
              [this](DownloadStage stage, const std::wstring& message) { m_post(stage, m_info, message); },
              progress) {}

void CPluginDownloadTask::Run() {
    std::string link;
    if (!m_steps.Link(m_info.file_url, m_info.file_url_type, link)) return;
    // The package file: the download folder and the last part of the
    // catalogue's address, which must name a file inside that folder.
    const std::wstring folder =
        m_local ? m_local->addOns : install::GetPluginDownloadPath(jsonread::AtoiText(m_info.plugins_id));
    if (!m_steps.Begin(folder, Utf8ToWide(m_info.file_url), link, IsWritableFolder(folder) ? nullptr : kProtectedFolder,
                       m_local ? m_local->rowKey : m_info.plugins_id, 0, !m_local))
        return;
    if (m_steps.Transfer(link) && m_steps.Verify(m_info.file_md5, DownloadStage::WaitUnzip)) Unpack();
}

void CPluginDownloadTask::Unpack() {
    if (m_steps.Cancelled()) return;
    for (wchar_t& c : m_info.install_folder)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    if (!m_local && m_info.install_type == L"2") {  // a program the row starts: nothing to unpack
        m_steps.Post(DownloadStage::Installed);
        return;
    }

    // An unknown install folder never turns into a file-system root.
    const std::wstring recorded =
        m_local ? m_local->addOns : install::GetPluginInstallPath(jsonread::AtoiText(m_info.plugins_id));
    const std::wstring target = recorded.empty() || recorded[0] != L'/'
                                    ? std::wstring()
                                    : InstallTarget(m_info.install_folder, recorded);
    const wchar_t* refusal = nullptr;
    if (target.empty()) refusal = recorded.empty() || recorded[0] != L'/' ? CDownloadSteps::kNoFolder : kNoLauncher;
    else if (!IsWritableFolder(target) || !IsWritableFolder(recorded))
        refusal = kProtectedFolder;
    // A local add-on and the same plugin of the catalogue list may unpack at
    // the same time: each has a staging folder of its own.
    m_steps.Unpack(
        target, refusal, m_info.size, (m_local ? L"local-" : L"") + m_info.plugins_id, m_info.zip_pwd,
        [&] {
            // The plugin does not count as installed while its folder
            // holds a mix of old and new files.
            if (!m_local) install::SetItemInstalled(install::RecordKind::Plugin, m_info.plugins_id, false);
        },
        [&] {
            // A local add-on's package lies among the add-ons: it goes now,
            // not when (or whether) its row hears of it.
            if (m_local) CPackageDownload::RemoveFile(m_steps.File().Package());
        },
        [&](const std::vector<std::wstring>& moved) {
            install::RecordInstalledEntries(m_local ? install::RecordKind::LocalAddOn : install::RecordKind::Plugin,
                                            m_info.plugins_id, target, moved);
        },
        Replacing(target));
}

CDownloadSteps::Replacing CPluginDownloadTask::Replacing(const std::wstring& target) {
    // A local add-on has no mark of its own, and its folder is the one the
    // player asked to update.
    return m_steps.AskAround({.record = m_local ? install::RecordKind::LocalAddOn : install::RecordKind::Plugin,
                              .mark = m_local ? std::nullopt : std::optional(install::RecordKind::Plugin),
                              .id = m_info.plugins_id,
                              .title = m_info.name,
                              .askFirst = !m_local},
                             target, m_ask);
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
