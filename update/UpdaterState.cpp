#include "update/UpdaterState.h"

#include <mutex>

#include "update/MainWnd.h"

namespace updater {

namespace {

std::mutex g_lock;
std::wstring g_baseFolder;
UpdateInfo g_updateInfo;
std::wstring g_downloadPath;
CMainWnd* g_window = nullptr;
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
    if (!g_baseFolder.empty() && g_baseFolder.back() != L'/') g_baseFolder += L'/';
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
}

CMainWnd* Window() { return g_window; }

std::mutex& WindowLock() { return g_lock; }

} // namespace updater
