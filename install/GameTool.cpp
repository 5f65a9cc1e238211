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

namespace install {

std::wstring GameToolPath(const CategoryInfo& category) {
    CPackageDownload file;
    return file.SetTarget(g_AppPath + L"Tarnwick", GetFileNamePart(category.tool_url)) ? file.Package()
                                                                                        : std::wstring();
}

bool IsGameToolVerified(const std::wstring& path, const std::wstring& toolMd5) {
    const std::string digest = CMd5A().HashFile(path, nullptr, nullptr);
    return !digest.empty() && digest == WideToUtf8(toolMd5);
}

std::string SealGameToolArgument(uint32_t pid, const std::wstring& argument) {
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

CGameToolDownloadTask::CGameToolDownloadTask(CategoryInfo category, uint32_t threadId, PostFunc post,
                                             CHttpClient::ProgressFunc progress)
    : m_category(std::move(category)), m_threadId(threadId), m_post(post), m_progress(progress) {}

void CGameToolDownloadTask::Run() {
    auto post = [&](Stage stage, const std::wstring& message) {
        if (!platform::StopRequestedOnThisThread()) m_post(stage, m_category, message);
    };
    CPackageDownload file;
    const std::wstring path = install::GameToolPath(m_category);
    const std::wstring name = GetFileNamePart(m_category.tool_url);
    if (path.empty() || !file.SetTarget(g_AppPath + L"Tarnwick", name) || !CreateDirectories(g_AppPath + L"Tarnwick")) {
        post(Stage::Failed, kNoSize);
        return;
    }
    const std::string url = WideToUtf8(m_category.tool_url);
    int code = 0;
    const int64_t remote = CHttpClient::GetRemoteFileSize(url, code);
    if (remote <= 0) {
        post(Stage::Failed, kNoSize);
        return;
    }

    DownloadProgress record;
    install::TaskRegistration registration(record, install::kKindGameTool, jsonread::AtoiText(m_category.category_id),
                                           m_category.category_id, remote, m_threadId);

    if (file.Download(url, record, m_progress, code) == CPackageDownload::Transfer::Failed) {
        post(Stage::Failed, CPackageDownload::FormatCode(kTransferFailed, code));
        return;
    }
    std::string digest;
    // Only a tool whose digest matched is ever started.
    if (file.Verify(WideToUtf8(m_category.tool_md5), record, nullptr, digest) != CPackageDownload::Check::Match) {
        post(Stage::Failed, kDigestWrong);
        return;
    }
    post(Stage::Downloaded, L"");
}
