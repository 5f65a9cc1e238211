#pragma once
// The game tool of a game page: a program of the product's maker that the
// client keeps in "Tarnwick/" under its program folder, checks against the
// page's digest and starts with one sealed argument naming the client's
// process, so the tool can tell who started it.
#include <cstdint>
#include <string>

#include "core/HttpClient.h"
#include "core/Records.h"
#include "install/DownloadSteps.h"

namespace install {

// The 22-character key the client and the tool share for the argument.
inline constexpr const char* kGameToolKey = "QueloraTarnwickTool#22";

// "<program folder>/Tarnwick/" + the last part of tool_url; empty when the
// address names no file.
std::wstring GameToolPath(const CategoryInfo& category);

// True when the file's MD5 is tool_md5 (the 32 lower-case digits, exactly).
bool IsGameToolVerified(const std::wstring& path, const std::wstring& toolMd5);
// Deletes a copy that is not the page's, so that the fetch starts afresh.
void RemoveGameTool(const std::wstring& path);

// The argument: "<pid>|<argument>" in UTF-8, enciphered with the tool key
// and written in Base64.
std::string SealGameToolArgument(uint32_t pid, const std::wstring& argument);

// Starts the tool with its sealed argument and lets it run on its own.
// False (with the reason in *why) when it cannot be started.
bool LaunchGameTool(const std::wstring& path, const std::wstring& argument, std::wstring* why = nullptr);

} // namespace install

// The download of a game tool (kind 5), on a worker thread: the download
// steps without a link request or reports, and the digest check against
// tool_md5 before the tool counts as downloaded; a tool whose digest is
// wrong is deleted and never started. Its page hears Downloaded or one
// failure, also when the download was stopped, so that the page's button
// comes back.
class CGameToolDownloadTask {
public:
    using PostFunc = void (*)(DownloadStage stage, const CategoryInfo& category, const std::wstring& message);

    static constexpr const wchar_t* kTransferFailed = L"游戏工具下载出错！(0x%x)";

    CGameToolDownloadTask(CategoryInfo category, uint32_t threadId, PostFunc post,
                          CHttpClient::ProgressFunc progress);
    void Run();

private:
    CategoryInfo m_category;
    PostFunc m_post;
    CDownloadSteps m_steps;
};
