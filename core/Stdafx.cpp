#include "core/Stdafx.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

#include <signal.h>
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

// The process that wrote a partial file "NAME.PID-N.part"; 0 when the name
// is not one of ours.
pid_t PartialFileOwner(const std::string& name) {
    const std::string suffix = ".part";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const size_t dot = stem.rfind('.');
    const size_t dash = stem.rfind('-');
    if (dot == std::string::npos || dash == std::string::npos || dash < dot + 2 || dash + 1 == stem.size()) return 0;
    const std::string pid = stem.substr(dot + 1, dash - dot - 1);
    const std::string number = stem.substr(dash + 1);
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<pid_t>(std::stol(pid));
}

bool ProcessIsGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

// A download killed half-way leaves its partial file behind; the next process
// that downloads into the same folder removes such files, once per folder.
// Only files of processes that are gone, and untouched for a minute: a
// process that is given a dead one's number later starts after this look, so
// whatever it writes is newer.
void RemoveStalePartialFiles(const std::wstring& path) {
    static std::mutex lock;
    static std::set<std::string> looked;
    const std::filesystem::path folder = std::filesystem::path(platform::FileName(path)).parent_path();
    {
        std::lock_guard<std::mutex> g(lock);
        if (!looked.insert(folder.string()).second) return;
    }
    const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        pid_t owner = PartialFileOwner(it->path().filename().string());
        if (owner <= 0 || !ProcessIsGone(owner)) continue;
        std::error_code fileError;
        if (it->is_regular_file(fileError) && it->last_write_time(fileError) < before && !fileError)
            std::filesystem::remove(it->path(), fileError);
    }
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

    RemoveStalePartialFiles(path);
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
