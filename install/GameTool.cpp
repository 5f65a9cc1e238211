/*
 * Places, checks, starts and downloads the tool of a game page. The path comes from the page's
 * tool_url, the check compares the file's MD5 with the page's tool_md5, and the start passes one
 * sealed argument. CGameToolDownloadTask fetches the file with the shared download steps and posts
 * the outcomes that those steps leave untold. LaunchGameTool does not check the digest itself, so
 * IsGameToolVerified has to be asked before it.
 */
#include "install/GameTool.h"

#include <unistd.h>

#include "core/Globals.h"
#include "core/Md5.h"
#include "core/SystemHelpers.h"
#include "core/Xxtea.h"
#include "install/PackageDownload.h"
#include "install/ProgramStart.h"
#include "install/TaskProgress.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

std::wstring GameToolPath(const CategoryInfo& category) {
    // Used only to build the path: SetTarget joins folder and file name, and its refusal becomes
    // the empty result.
    CPackageDownload file;
    return file.SetTarget(g_AppPath + L"Tarnwick", GetFileNamePart(category.tool_url)) ? file.Package()
                                                                                        : std::wstring();
}

bool IsGameToolVerified(const std::wstring& path, const std::wstring& toolMd5) {
    const std::string digest = CMd5A().HashFile(path, nullptr, nullptr);
    // An empty digest is refused before the comparison, otherwise it would equal an empty
    // tool_md5. The comparison is exact, so upper-case digits do not match.
    return !digest.empty() && digest == WideToUtf8(toolMd5);
}

void RemoveGameTool(const std::wstring& path) {
    if (!path.empty()) CPackageDownload::RemoveFile(path);
}

std::string SealGameToolArgument(uint32_t pid, const std::wstring& argument) {
    // For process 4321 and the argument "abc" the text enciphered is "4321|abc".
    return EncryptToBase64(std::to_string(pid) + "|" + WideToUtf8(argument), kGameToolKey);
}

bool LaunchGameTool(const std::wstring& path, const std::wstring& argument, std::wstring* why) {
    platform::Process tool =
        StartProgram(path, {SealGameToolArgument(static_cast<uint32_t>(::getpid()), argument)}, {}, why);
    if (!tool.IsStarted()) return false;
    tool.Detach();
    return true;
}

} // namespace install

namespace {

// A tool that cannot be placed or sized, or whose renamed copy is missing,
// is told like the others of its failures.
const DownloadKind kGameToolKind{.list = install::kKindGameTool,
                                 .emptyLink = CDownloadSteps::kNoSize,
                                 .transferFailed = CGameToolDownloadTask::kTransferFailed,
                                 .notMoved = CDownloadSteps::kDigestWrong};

} // namespace

CGameToolDownloadTask::CGameToolDownloadTask(CategoryInfo category, uint32_t threadId, PostFunc post,
                                             CHttpClient::ProgressFunc progress)
    : m_category(std::move(category)),
      m_post(post),
      m_steps(kGameToolKind, m_category.category_id, {}, threadId,
              [this](DownloadStage stage, const std::wstring& message) { m_post(stage, m_category, message); },
              {progress, nullptr, nullptr}) {}

void CGameToolDownloadTask::Run() {
    const std::wstring folder = g_AppPath + L"Tarnwick";
    // Checked before the steps begin, so this failure is posted here. Without a usable name or
    // folder there is no place to download to.
    if (install::GameToolPath(m_category).empty() || !CreateDirectories(folder)) {
        m_steps.Post(DownloadStage::DownloadFailed, CDownloadSteps::kNoSize);
        return;
    }
    const std::string url = WideToUtf8(m_category.tool_url);
    if (!m_steps.Begin(folder, m_category.tool_url, url, nullptr, m_category.category_id,
                       jsonread::AtoiText(m_category.category_id)))
        return;
    // The order matters: the digest is taken only after a complete transfer, and Downloaded is the
    // stage handed to Verify, so a tool that was merely transferred does not count as downloaded.
    if (m_steps.Transfer(url) && m_steps.Verify(WideToUtf8(m_category.tool_md5), DownloadStage::Downloaded)) return;
    // The steps tell no failure of a cancelled download; the page still
    // waits for one.
    if (m_steps.Cancelled())
        m_steps.Post(DownloadStage::DownloadFailed, CPackageDownload::FormatCode(kTransferFailed, m_steps.TransferCode()));
}
