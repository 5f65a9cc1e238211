/*
 * Blocks the caller in a modal loop while the main window reports one of its checks as busy,
 * polling that check from a timer that carries the wait id as its own.
 */
#include "ui/WaitWnd.h"

#include "ui/MainWnd.h"

namespace {

bool IsKnownWaitId(int id) {
    return id == CMainWnd::kWaitPage || id == CMainWnd::kWaitTile || id == CMainWnd::kWaitPlugin ||
           id == CMainWnd::kWaitGame;
}

} // namespace

CWaitWnd::CWaitWnd(int waitId) : CDialogFrame(L"wait.xml", HitTest::ButtonOrOptionIsClient), m_waitId(waitId) {
    SetCanMinimize(true);
    SetEnterRule(true);
}

void CWaitWnd::InitWindow() {
    CDialogFrame::InitWindow();
    if (IsKnownWaitId(m_waitId)) SetTimer(static_cast<unsigned>(m_waitId), kPollMs);
}

// The timer belongs to this window, so it can only ever close this window.
void CWaitWnd::OnWaitTimer(unsigned timerId) {
    if (static_cast<int>(timerId) != m_waitId || !IsKnownWaitId(m_waitId)) return;
    // Without a main window there is nothing left to wait for, and the window closes.
    if (g_MainWnd && g_MainWnd->IsWaitBusy(m_waitId)) return;
    KillTimer(timerId);
    Close(1);
}

void CWaitWnd::WaitWhileBusy(int waitId) {
    if (!g_MainWnd || !g_MainWnd->IsWaitBusy(waitId)) return;
    CWaitWnd wait(waitId);
    wait.Create(g_MainWnd, L"Quelora", CMainWnd::kDialogStyle);
    wait.ShowModal();
}
