/*
 * Holds the state that the window's side and the download worker share. One mutex guards the
 * strings, the update record and the window pointer, and the getters of the strings and the record
 * return copies made under it. The bar's width and the keep-downloading flag are atomics, read
 * without the lock.
 */
#include "update/UpdaterState.h"

#include <filesystem>
#include <mutex>

#include "platform/Text.h"

#include "update/MainWnd.h"

namespace updater {

namespace {

std::mutex g_lock;
std::wstring g_baseFolder;
UpdateInfo g_updateInfo;
std::wstring g_downloadPath;
CMainWnd* g_window = nullptr;
GCancellable* g_cancellable = g_cancellable_new();
std::atomic<int> g_barWidth{0};

} // namespace

std::atomic<bool> g_keepDownloading{true};

std::wstring BaseFolder() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_baseFolder;
}

void SetBaseFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> g(g_lock);
    g_baseFolder = folder;
    // The worker appends "downfile/" directly, so the slash must be there. An empty folder stays
    // empty, since a lone slash would name the root.
    if (!g_baseFolder.empty() && g_baseFolder.back() != L'/') g_baseFolder += L'/';
}

std::string ProgramFolder() {
    // "/opt/q/update/" becomes "/opt/q/update", whose last part is "update", so the answer is
    // "/opt/q/"; a base of "/opt/q/" answers itself.
    std::filesystem::path base(platform::FileName(BaseFolder()));
    base = base.parent_path();  // the trailing "/" gives an empty last part
    const std::filesystem::path folder = base.filename() == "update" ? base.parent_path() : base;
    return folder.string() + "/";
}

UpdateInfo GetUpdateInfo() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_updateInfo;
}

void SetUpdateInfo(const UpdateInfo& info) {
    std::lock_guard<std::mutex> g(g_lock);
    g_updateInfo = info;
}

std::wstring DownloadPath() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_downloadPath;
}

void SetDownloadPath(const std::wstring& path) {
    std::lock_guard<std::mutex> g(g_lock);
    g_downloadPath = path;
}

int BarWidth() { return g_barWidth; }
void SetBarWidth(int width) { g_barWidth = width; }

void SetWindow(CMainWnd* window) {
    std::lock_guard<std::mutex> g(g_lock);
    g_window = window;
    // A cancelled GCancellable stays so until reset, hence the reset for a new window.
    if (window)
        g_cancellable_reset(g_cancellable);
    else
        g_cancellable_cancel(g_cancellable);
}

GCancellable* Cancellable() { return g_cancellable; }

// Takes no lock: PostToWindow already holds this non-recursive mutex when it calls here, and
// locking again would deadlock.
CMainWnd* Window() { return g_window; }

std::mutex& WindowLock() { return g_lock; }

} // namespace updater
