/*
 * Drives an update from the window's side: it ends the client, starts the download worker, shows
 * its progress and then has the installer run. The workers report through the handlers for status,
 * progress, failure, completion and the installer's end, while timers animate the label, watch for
 * a stalled transfer and start the installer. Failures lead to EndWithBox, which sets ending;
 * handlers that could restart a step check that flag first, so a late report changes nothing.
 */
#include "update/MainWnd.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "core/SystemHelpers.h"
#include "core/WorkerTarget.h"
#include "platform/MainContext.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "uikit/DialogBuilder.h"
#include "update/InstallerRun.h"
#include "update/KillProcesses.h"
#include "update/SystemMessageBox.h"
#include "update/UpdateDownload.h"
#include "update/UpdaterState.h"

namespace {

const wchar_t kTitle[] = L"QueloraUpdate";

} // namespace

CMainWnd::CMainWnd(std::wstring commandLine, int watchdogTicks)
    : commandLine(std::move(commandLine)), watchdogTicks(watchdogTicks) {
    updater::SetWindow(this);
}

// The window leaves the updater's state first, then its pending posts are revoked, and the threads
// are ended last.
CMainWnd::~CMainWnd() {
    updater::SetWindow(nullptr);
    RevokePosts();
    threads.TerminateAll();
}

bool CMainWnd::ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock) {
    GMainContext* context = platform::RefCurrentContext();
    bool ok = showListener.Start(socketPath, context, [this] { ShowFromRequest(); }, holdsInstanceLock);
    g_main_context_unref(context);
    return ok;
}

// Another updater was started: this one comes back, also after the system
// close hid it.
void CMainWnd::ShowFromRequest() {
    // Without a window there is nothing to bring back.
    if (!GetHWND()) return;
    Restore();
    ShowWindow(true, true);
    BringToFront();
}

// The paint manager is initialised before the builder receives it. If the layout cannot be built
// no dialog is attached, so the code that uses its controls checks them for null.
void CMainWnd::OnCreate() {
    m_pm.Init(this);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"MainWnd.xml", L"", nullptr, &m_pm);
    if (root) m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
}

int CMainWnd::OnNcHitTest(UiPoint pt) { return CaptionHitTest(pt, CaptionRule::ButtonOrOptionIsClient); }

// Only hides the window on SC_CLOSE, unlike the click on close_btn in Notify, which asks and then
// really closes. SC_KEYMENU is reported as handled without doing anything.
bool CMainWnd::OnSysCommand(unsigned command) {
    switch (command) {
    case SC_CLOSE:
        // The update goes on out of sight and ends as usual.
        ShowWindow(false);
        return true;
    case SC_KEYMENU:
        return true;
    default:
        return false;
    }
}

void CMainWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        OnUpdaterInit();
    } else if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"close_btn") {
        if (ShowSystemMessageBox(this, L"更新过程中关闭窗口可能会损坏文件！确定关闭吗？", kTitle, true) ==
            MessageBoxAnswer::Ok) {
            updater::g_keepDownloading = false;
            Close(0);
        }
    }
}

// The client is ended before the update information is read, so even the early failure goes
// through EndWithBox, which starts the client again.
void CMainWnd::OnUpdaterInit() {
    BringToFront();
    tipLabel = m_pm.FindControl(L"tip_lab");
    contentEdit = m_pm.FindControl(L"update_content_edit");
    SetTimer(kDotsTimer, 700);
    FindProgressBar();
    KillMainProgram();

    std::optional<UpdateInfo> info = ReadUpdateInfo(WideToUtf8(commandLine));
    if (!info) {
        EndWithBox(L"更新信息错误，请到官网重新下载最新版");
        return;
    }
    // The information and the target folder are in place before the worker starts.
    updater::SetUpdateInfo(*info);
    CreateDirectories(updater::BaseFolder() + L"downfile");
    threads.StartThread(&UpdateDownloadThread, StartValueOf(this));
}

void CMainWnd::FindProgressBar() {
    progressFill = m_pm.FindControl(L"pro_bk_lab");
    updater::SetBarWidth(progressFill && progressFill->GetParent() ? progressFill->GetParent()->GetFixedWidth() : 0);
}

// The clients of this install; clients of other installs and other users
// go on running.
void CMainWnd::KillMainProgram() { KillProcessesByName(updater::ProgramFolder() + "queloraplay"); }

void CMainWnd::SetUpdateContent(intptr_t, std::unique_ptr<std::wstring> text) {
    if (contentEdit && text) contentEdit->SetText(*text);
}

// Status 1 begins an attempt, 2 announces a second one and 3 is the final failure. The watchdog
// runs only from a 1 on, so the pause before a retry does not count as idle time.
void CMainWnd::SetDownloadStatus(intptr_t status, intptr_t) {
    if (ending) return;
    switch (status) {
    case 1:
        if (tipLabel) tipLabel->SetText(L"正在下载...");
        SetTimer(kWatchdogTimer, 1000);
        percent = lastPercent = idleTicks = 0;
        break;
    case 2:
        if (tipLabel) tipLabel->SetText(L"下载失败，正在准备进行第二次尝试...");
        KillTimer(kWatchdogTimer);
        idleTicks = 0;
        break;
    case 3:
        if (tipLabel) tipLabel->SetText(L"下载失败");
        KillTimer(kWatchdogTimer);
        break;
    default:
        break;
    }
}

// Fills at most 93 percent of the bar. For a bar of 400 the cap is 372, and 50 of 200 bytes give
// 50 * 372 / 200 = 93 pixels. The 64-bit product cannot overflow, and done beyond total stays at
// the cap.
int CMainWnd::FillWidth(uint32_t done, uint32_t total, int barWidth) {
    if (done == 0 || total == 0 || barWidth <= 0) return 0;
    const uint64_t cap = static_cast<uint64_t>(barWidth) * 93 / 100;
    const uint64_t fill = static_cast<uint64_t>(done) * cap / total;
    return static_cast<int>(std::min(fill, cap));
}

void CMainWnd::SetDownloadProgress(intptr_t done, intptr_t total) {
    const auto d = static_cast<uint32_t>(done);
    const auto t = static_cast<uint32_t>(total);
    if (d == 0 || t == 0 || !progressFill || !progressFill->GetParent()) return;
    const int width = progressFill->GetParent()->GetFixedWidth();
    const int fill = FillWidth(d, t, width);
    // A width of 0 would let the layout share the bar out; the done part
    // starts at one pixel, as the layout draws it.
    progressFill->SetFixedWidth(std::max(fill, 1));
    // Measured against the whole bar, so it reaches about 93 at most (372 of 400) until
    // OnUpdateDone sets 100. The watchdog compares this value.
    percent = width > 0 ? fill * 100 / width : 0;
}

void CMainWnd::OnUpdateFailed(intptr_t, intptr_t reason) {
    if (ending) return;
    std::wstring text = L"更新失败！";
    if (reason == kFailedNoDigest) text += L"md5 is empty";
    if (reason == kFailedNotInstaller) text += L"下载的文件不是安装程序。";
    EndWithBox(text);
}

void CMainWnd::OnUpdateDone(intptr_t, intptr_t) {
    if (ending) return;
    percent = 100;
    // The watchdog watches the transfer: an installer that takes its time
    // is waited for, not ended as a stalled download.
    KillTimer(kWatchdogTimer);
    KillTimer(kDotsTimer);
    SetTimer(kRunInstallerTimer, 100);
}

void CMainWnd::OnTimer(unsigned id) {
    switch (id) {
    case kDotsTimer:
        if (tipLabel) tipLabel->SetText(NextDots(tipLabel->GetText()));
        break;
    case kWatchdogTimer:
        WatchdogStep();
        break;
    case kRunInstallerTimer:
        // Timers repeat; stopping this one first keeps a second installer from being started.
        KillTimer(kRunInstallerTimer);
        if (ending) return;
        updater::g_keepDownloading = false;
        RunDownloadedInstaller();
        break;
    default:
        CWindowWnd::OnTimer(id);
        break;
    }
}

// Runs once a second and counts the ticks in a row without a change of the whole percent. With
// watchdogTicks at 3, the third such tick ends the update; any change sets the count back to 0.
void CMainWnd::WatchdogStep() {
    if (percent == lastPercent) {
        ++idleTicks;
    } else {
        lastPercent = percent;
        idleTicks = 0;
    }
    if (idleTicks < watchdogTicks) return;
    KillTimer(kWatchdogTimer);
    // Must come before EndWithBox: once ending is set, SetDownloadStatus returns without changing
    // the label.
    SetDownloadStatus(3, 0);
    EndWithBox(L"下载超时,请到官网重新下载最新版！");
}

void CMainWnd::EndWithBox(const std::wstring& text) {
    // Set before the box is shown, so that reports arriving from then on are dropped.
    ending = true;
    updater::g_keepDownloading = false;
    KillTimer(kWatchdogTimer);
    KillTimer(kRunInstallerTimer);
    ShowSystemMessageBox(this, text, kTitle, false);
    // The update ended this install's client; the user gets it back.
    const std::string folder = updater::ProgramFolder();
    // Folder and name are joined without a separator, so ProgramFolder has to end in a slash.
    platform::Process::Start(folder + "queloraplay", {}, folder).Detach();
    Close(0);
}

// The installer updates the install this updater belongs to, and is waited
// for: the window stays until it says how it went.
void CMainWnd::RunDownloadedInstaller() {
    const std::wstring path = updater::DownloadPath();
    if (path.empty() || !FileExists(path)) {
        Close(0);
        return;
    }
    // The download is over; what the window waits for now is the installer.
    if (tipLabel) tipLabel->SetText(L"正在安装...");
    // OnUpdateDone stopped this timer; the new label ends in dots and is animated again.
    SetTimer(kDotsTimer, 700);
    threads.StartThread(&updater::InstallerThread, 0);
}

// Zero closes the window without a message. A negative code means that the installer did not run,
// so no exit code is shown for it.
void CMainWnd::OnInstallerEnded(intptr_t exitCode, std::unique_ptr<std::wstring> errors) {
    if (ending) return;
    if (exitCode == 0) {
        Close(0);
        return;
    }
    // The installer's last words say what failed.
    std::wstring said = errors ? *errors : std::wstring();
    while (!said.empty() && iswspace(said.back())) said.pop_back();
    constexpr size_t kMostShown = 600;
    // Keeps the end of the text: of 1000 characters the first 400 give way to an ellipsis.
    if (said.size() > kMostShown) said = L"…" + said.substr(said.size() - kMostShown);
    std::wstring text = exitCode < 0 ? L"更新失败！安装程序未能运行。"
                                     : L"更新失败！安装程序未能完成（退出码 " + std::to_wstring(exitCode) + L"）。";
    if (!said.empty()) text += L"\n" + said;
    EndWithBox(text);
}

// Cycles through one to five dots: three become four, then five, then one. The longest run is
// tested first because five dots also contain every shorter run. A text without a dot, such as the
// final failure, stays as it is; anything after the first dot is replaced.
std::wstring CMainWnd::NextDots(const std::wstring& text) {
    const size_t first = text.find(L'.');
    if (first == std::wstring::npos) return text;
    const std::wstring head = text.substr(0, first);
    if (text.find(L".....") != std::wstring::npos) return head + L".";
    if (text.find(L"....") != std::wstring::npos) return head + L".....";
    if (text.find(L"...") != std::wstring::npos) return head + L"....";
    if (text.find(L"..") != std::wstring::npos) return head + L"...";
    return head + L"..";
}
