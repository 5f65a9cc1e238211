#pragma once
// What the updater keeps for the whole process: the base folder (the
// updater's own folder), the update description, the installer's path, the
// keep-downloading flag and the one window, through which the worker and
// the progress callback post. Every piece may be read from any thread.
#include <atomic>
#include <mutex>
#include <string>

#include <gio/gio.h>

#include "core/MsgDispatch.h"
#include "update/UpdateInfo.h"

class CMainWnd;

namespace updater {

// The folder of the running updater, ending in "/".
std::wstring BaseFolder();
void SetBaseFolder(const std::wstring& folder);

// The program folder of the install the updater belongs to, ending in "/":
// the folder above "update/", into which the client copied the updater (the
// base folder itself for an updater elsewhere).
std::string ProgramFolder();

UpdateInfo GetUpdateInfo();
void SetUpdateInfo(const UpdateInfo& info);

// The full path of the installer file (empty until the worker set it).
std::wstring DownloadPath();
void SetDownloadPath(const std::wstring& path);

// True while the download may go on; the progress callback hands it to the
// transfer, so false stops a running one.
extern std::atomic<bool> g_keepDownloading;

// The width of the window's progress bar in pixels (0 until it is known).
int BarWidth();
void SetBarWidth(int width);

// The window's constructor and destructor set and clear it. Clearing it
// cancels Cancellable().
void SetWindow(CMainWnd* window);
// Cancelled once the window goes: a wait of the worker for a program it
// runs ends then.
GCancellable* Cancellable();
// The window, and the lock held while it is used from another thread.
CMainWnd* Window();
std::mutex& WindowLock();
// Queues handler(args...) on the window; dropped (its owned arguments
// freed) when there is no window any more. The lock is held while the call
// is queued, so the window cannot go away in between.
template <class Wnd = CMainWnd, class Handler, class... A>
void PostToWindow(Handler handler, A&&... args) {
    std::lock_guard<std::mutex> g(WindowLock());
    if (Wnd* window = Window()) window->PostMsg(handler, std::forward<A>(args)...);
}

} // namespace updater
