#pragma once
// The updater's one window: the new version's text, a progress bar and a
// status line while a worker downloads and checks the new installer; the
// installer, a makeself archive whose digest matched and whose own check
// passed, is run for this install and waited for. Every failure ends the
// program after a system message box, and the old client is started again.
#include <cstdint>
#include <memory>
#include <string>

#include "core/MsgDispatch.h"
#include "core/WindowMultiThreadManager.h"
#include "platform/ShowRequestListener.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

class CMainWnd : public CWindowWnd, public INotifyUI, public CMsgDispatch<CMainWnd> {
public:
    static constexpr unsigned kRunInstallerTimer = 4098;
    static constexpr unsigned kWatchdogTimer = 4099;
    static constexpr unsigned kDotsTimer = 4100;
    // Watchdog ticks (one a second) without a whole percent of progress
    // after which the update gives up.
    static constexpr int kWatchdogTicks = 60;

    // Reasons of OnUpdateFailed.
    static constexpr intptr_t kFailedDigest = 2;
    static constexpr intptr_t kFailedNoDigest = 404;
    static constexpr intptr_t kFailedFileName = 400;
    static constexpr intptr_t kFailedNotInstaller = 415;

    // commandLine: the update description. watchdogTicks: kWatchdogTicks but
    // in tests.
    explicit CMainWnd(std::wstring commandLine, int watchdogTicks = kWatchdogTicks);
    ~CMainWnd() override;

    std::wstring GetWindowClassName() const override { return L"CMainWnd"; }
    void Notify(TNotifyUI& msg) override;

    // Listens for a second updater's request to show this window.
    bool ListenForShowRequests(const std::string& socketPath, bool holdsInstanceLock);

    // Calls the worker and the progress callback queue.
    void SetUpdateContent(intptr_t, std::unique_ptr<std::wstring> text);
    void SetDownloadStatus(intptr_t status, intptr_t);
    void SetDownloadProgress(intptr_t done, intptr_t total);
    void OnUpdateFailed(intptr_t, intptr_t reason);
    void OnUpdateDone(intptr_t, intptr_t);
    // The installer ended with exitCode (-1: it did not run) after writing
    // errors to its error output.
    void OnInstallerEnded(intptr_t exitCode, std::unique_ptr<std::wstring> errors);

    // The width of the bar's done part for done of total bytes on a bar of
    // barWidth pixels: in proportion, at most 93 % of the bar.
    static int FillWidth(uint32_t done, uint32_t total, int barWidth);
    // The status text with its trailing dots one step on: three, four, five,
    // one, two dots and round again; a text without dots stays.
    static std::wstring NextDots(const std::wstring& text);

    int Percent() const { return percent; }

protected:
    void OnCreate() override;
    int OnNcHitTest(UiPoint pt) override;
    bool OnSysCommand(unsigned command) override;
    void OnTimer(unsigned id) override;

private:
    void OnUpdaterInit();
    void FindProgressBar();
    void KillMainProgram();
    void RunDownloadedInstaller();
    void WatchdogStep();
    void ShowFromRequest();
    // Shows the box, starts the client that was ended for the update again
    // and ends the program; nothing of the update goes on meanwhile (the
    // transfer stops, a finished download runs nothing).
    void EndWithBox(const std::wstring& text);

    CWindowMultiThreadManager threads;
    CPaintManagerUI m_pm;
    CControlUI* progressFill = nullptr;
    CControlUI* tipLabel = nullptr;
    CControlUI* contentEdit = nullptr;
    std::wstring commandLine;
    int percent = 0;
    int lastPercent = 0;
    int idleTicks = 0;

    int watchdogTicks;
    bool ending = false;
    platform::ShowRequestListener showListener;
};
