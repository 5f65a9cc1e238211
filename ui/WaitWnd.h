#pragma once
// A modal overlay with a spinner that the main window shows while one of its
// lists still loads. It is bound to one busy check of the main window by its
// wait id (CMainWnd::kWaitPage, kWaitTile, kWaitPlugin, kWaitGame), polls it
// every 50 ms and closes with 1 as soon as the check says not busy. The
// window manager's close gives 0; an unknown wait id never closes by itself.
#include "uikit/DialogFrame.h"

class CWaitWnd : public CDialogFrame {
public:
    static constexpr unsigned kPollMs = 50;

    explicit CWaitWnd(int waitId);

    std::wstring GetWindowClassName() const override { return L"CWaitWnd"; }
    int WaitId() const { return m_waitId; }

    // Shows a wait window over the main window while its check holds; returns
    // at once when the check is not busy.
    static void WaitWhileBusy(int waitId);

protected:
    void InitWindow() override;
    void OnTimer(unsigned id) override { OnWaitTimer(id); }

private:
    // The poll of the busy check, at every tick of the window's timer: the
    // window closes with 1 once the check says not busy.
    void OnWaitTimer(unsigned timerId);

    int m_waitId;
};
