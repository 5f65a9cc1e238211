// The signs that the window is working on something the player waits for:
// the kit's spinner over the window while a list is on its way from the
// service for longer than a moment, and dots that move behind "等待卸载"
// while an uninstaller runs under Wine.
#include "api/ThreadFuncFrame.h"
#include "ui/DownloadRows.h"
#include "ui/MainWnd.h"
#include "uikit/Anim.h"

namespace {

constexpr wchar_t kWaitingUninstall[] = L"等待卸载";
// Ticks a wait lasts before its sign shows: a quick answer shows none.
constexpr unsigned kBusyTicksBeforeSign = 2;

} // namespace

void CMainWnd::OnTimer(unsigned id) {
    if (id == kWaitSignTimer) ShowWaitSigns();
}

void CMainWnd::ShowWaitSigns() {
    ++m_waitTick;
    const bool busy = threadfunc::CallsInFlight() > 0 || IsPageQueryBusy() || IsTileQueryBusy();
    m_busyTicks = busy ? m_busyTicks + 1 : 0;
    const bool show = m_busyTicks >= kBusyTicksBeforeSign;
    if (show && !m_busySign) {
        auto* root = dynamic_cast<CContainerUI*>(m_pm.GetRoot());
        if (root) {
            // The wait window's spinner, where it shows, on a plate of its
            // own over what the page shows, but without the window's mask:
            // the window stays usable meanwhile.
            auto* sign = new CContainerUI;
            sign->SetName(L"busy_sign");
            sign->SetAttribute(L"float", L"true");
            sign->SetAttribute(L"pos", L"560,360,640,440");
            sign->SetAttribute(L"bkcolor", L"#FF2E3239");
            sign->SetAttribute(L"borderround", L"12,12");
            sign->SetAttribute(L"bordercolor", L"#FF454A53");
            sign->SetAttribute(L"bordersize", L"1");
            sign->SetAttribute(L"inset", L"15,15,15,15");
            sign->SetMouseEnabled(false);
            auto* spinner = new CApngAnimUI;
            spinner->SetBkImage(L"img\\loading.png");
            spinner->SetMouseEnabled(false);
            sign->Add(spinner);
            root->Add(sign);
            m_busySign = sign;
        }
    }
    if (m_busySign && m_busySign->IsVisible() != show) m_busySign->SetVisible(show);

    auto* accelerators = FindAs<CContainerUI>(L"jiasuqi_list");
    for (int i = 0; accelerators && i < accelerators->GetCount(); ++i) {
        auto* row = dynamic_cast<CContainerUI*>(accelerators->GetItemAt(i));
        CControlUI* status = row ? rows::ChildAt(row, rows::kAcceleratorRowChildren.status) : nullptr;
        if (!status || !status->GetText().starts_with(kWaitingUninstall)) continue;
        status->SetText(kWaitingUninstall + std::wstring(m_waitTick % 4, L'.'));
    }
}
