#include "update/UpdateDownload.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/SystemHelpers.h"
#include "platform/StopToken.h"
#include "platform/Text.h"
#include "update/FollowingDigest.h"
#include "update/InstallerRun.h"
#include "update/MainWnd.h"
#include "update/UpdaterState.h"

namespace {

using updater::PostToWindow;

bool GoingOn() { return updater::g_keepDownloading && !platform::StopRequestedOnThisThread(); }

// The size of a regular file; -1 when there is none.
int64_t FileSize(const std::wstring& path) {
    struct stat st;
    return ::stat(platform::FileName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

void RemoveFile(const std::wstring& path) { std::remove(platform::FileName(path).c_str()); }

// Digest of a file; empty when there is none.
std::string DigestOf(const std::wstring& path) {
    if (FileSize(path) < 0) return {};
    return CMd5A().HashFile(path, nullptr, nullptr);
}

// One round: the address, and the spare one when that fails. Then the
// digest of what is on disk decides; a match puts the file under its name.
bool DownloadRound(const UpdateInfo& info, const std::wstring& target) {
    const std::wstring partial = CHttpClient::PartialFileName(target);
    // A link in its place is no download's: it goes, and what it names stays
    // as it is (the transfer never follows one).
    struct stat st;
    if (::lstat(platform::FileName(partial).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) RemoveFile(partial);
    // The digest is taken from the bytes as they arrive, which saves reading
    // the file again afterwards. That holds while the file only grows from
    // its first byte: a transfer that starts from an empty file only
    // appends; one that resumes may start the file again.
    std::unique_ptr<CFollowingDigest> follower;
    if (FileSize(partial) <= 0) follower = std::make_unique<CFollowingDigest>(partial);
    TransferProgress progress;
    int code = 0;
    auto transfer = [&](const std::string& url) {
        if (follower && FileSize(partial) > 0) follower->Invalidate();
        CHttpClient client;
        client.SetDataTap(follower.get());
        return client.DownloadToFile(&progress, url, partial, code, &OnDownloadProgress);
    };
    bool whole = transfer(info.file_url);
    if (!whole && GoingOn() && IsHttpsAddress(info.bak_file_url)) whole = transfer(info.bak_file_url);
    if (!GoingOn()) return false;
    std::string digest = follower ? follower->Finish() : std::string();
    if (digest.empty()) digest = DigestOf(partial);
    if (digest == info.file_md5)
        return std::rename(platform::FileName(partial).c_str(), platform::FileName(target).c_str()) == 0;
    if (whole) RemoveFile(partial);
    return false;
}

void PostStatus(int status) { PostToWindow(&CMainWnd::SetDownloadStatus, status, 0); }

// The file has the announced digest; it runs only when it is an installer.
void PostDone(const std::wstring& target) {
    if (!updater::IsAcceptedInstaller(platform::FileName(target), updater::Cancellable())) {
        if (GoingOn()) PostToWindow(&CMainWnd::OnUpdateFailed, 0, CMainWnd::kFailedNotInstaller);
        return;
    }
    PostToWindow(&CMainWnd::SetDownloadProgress, 100, 100);
    PostToWindow(&CMainWnd::OnUpdateDone, 4, 0);
}

} // namespace

bool OnDownloadProgress(void* context, int64_t total, int64_t now, double) {
    auto* progress = static_cast<TransferProgress*>(context);
    const auto done = static_cast<uint32_t>(now);
    const auto all = static_cast<uint32_t>(total);
    // The window draws nothing new for a post that gives the bar the fill
    // it already has; such posts are left out (thousands a second at full
    // speed).
    const int width = updater::BarWidth();
    if (progress && width > 0) {
        const int fill = CMainWnd::FillWidth(done, all, width);
        if (done == 0 || all == 0 || fill == progress->lastFill) return updater::g_keepDownloading;
        progress->lastFill = fill;
    }
    PostToWindow(&CMainWnd::SetDownloadProgress, done, all);
    return updater::g_keepDownloading;
}

void UpdateDownloadThread(intptr_t) {
    const std::wstring folder = updater::BaseFolder() + L"downfile/";
    CreateDirectories(folder);
    const UpdateInfo info = updater::GetUpdateInfo();

    // The version line holds at most 63 characters.
    std::wstring content = L"最新版本：" + Utf8ToWide(info.version_no);
    if (content.size() > 63) content.resize(63);
    PostToWindow(&CMainWnd::SetUpdateContent, 0, std::make_unique<std::wstring>(std::move(content)));
    PostStatus(1);

    const std::wstring name = InstallerFileName(info.file_url);
    // Like the client, the updater fetches only over TLS.
    if (name.empty() || !IsHttpsAddress(info.file_url)) {
        PostToWindow(&CMainWnd::OnUpdateFailed, 0, CMainWnd::kFailedFileName);
        return;
    }
    const std::wstring target = folder + name;
    updater::SetDownloadPath(target);

    if (info.file_md5.empty()) {
        PostToWindow(&CMainWnd::OnUpdateFailed, 0, CMainWnd::kFailedNoDigest);
        return;
    }
    if (DigestOf(target) == info.file_md5) {
        PostDone(target);
        return;
    }
    // A whole file of another digest (an older installer of that name) is
    // not this update's.
    if (FileSize(target) >= 0) RemoveFile(target);

    if (DownloadRound(info, target)) {
        PostDone(target);
        return;
    }
    if (!GoingOn()) return;
    PostStatus(2);
    if (!platform::SleepOnThisThread(std::chrono::milliseconds(3000)) || !GoingOn()) return;
    PostStatus(1);
    if (DownloadRound(info, target)) {
        PostDone(target);
        return;
    }
    if (!GoingOn()) return;
    PostStatus(3);
    PostToWindow(&CMainWnd::OnUpdateFailed, 0, CMainWnd::kFailedDigest);
}
