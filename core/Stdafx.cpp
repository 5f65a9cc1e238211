#include "core/Stdafx.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <unistd.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

std::string GetTimestamp() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

namespace {

// A file of its own beside the target for every download, so that two workers
// fetching the same picture never write into one file and an interrupted
// download never leaves something under the target's name.
std::wstring UniquePartialName(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(getpid()) + L"-" + std::to_wstring(counter++) + L".part";
}

void RemoveFile(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove(platform::FileName(path), ec);
}

bool HasContent(const std::wstring& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(platform::FileName(path), ec);
    return !ec && size > 0;
}

} // namespace

bool DownloadFileIfMissing(const std::string& url, const std::wstring& path, bool overwrite) {
    if (url.empty()) return false;
    if (FileExists(path)) {
        if (!overwrite) return true;
        RemoveFile(path);
    }

    const std::wstring partial = UniquePartialName(path);
    CHttpClient client;
    client.Init(nullptr);
    client.SetTimeouts(3600, 300);
    std::string body;
    long status = client.Request(url, CHttpClient::kMethodGet, body, nullptr, partial);
    client.Cleanup();

    if (status >= 200 && status <= 300 && HasContent(partial))
        std::rename(platform::FileName(partial).c_str(), platform::FileName(path).c_str());
    RemoveFile(partial);

    if (FileExists(path)) return true;
    g_Log.WriteLogFormat(L".\\stdafx", 54, L"%ls下载失败%ls,%ld", Utf8ToWide(url).c_str(), path.c_str(), status);
    return false;
}
