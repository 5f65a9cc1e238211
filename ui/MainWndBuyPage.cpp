// The purchase page of the one game whose servers the service sells.
#include "core/ServiceConfig.h"
#include "core/SystemHelpers.h"
#include "ui/MainWnd.h"
#include "ui/PopupWebWnd.h"

namespace {

constexpr const wchar_t* kServerGame = L"幻兽帕鲁";
constexpr const wchar_t* kServerPageTitle = L"幻兽帕鲁服务";

} // namespace

bool CMainWnd::TryOpenServerBuyPage(const CategoryInfo& category) {
    // That game exactly; a name that only contains it is another game.
    if (category.name != kServerGame) return false;
    CPopupWebWnd page(Utf8ToWide(service::ApiBase() + "/buy.html"), 0);
    page.Create(this, kServerPageTitle, kDialogStyle);
    page.ShowModal();
    return true;
}

void CMainWnd::OpenServerPopup(CControlUI* sender) {
    if (!sender || sender->GetUserData().empty()) return;
    CPopupWebWnd page(sender->GetUserData(), 0);
    page.Create(this, kServerPageTitle, kDialogStyle);
    page.ShowModal();
}
