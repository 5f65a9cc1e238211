// What a failed catalogue request shows: a box titled with what failed and
// the worker's text. The page keeps what it showed.
#include "install/LocalPluginScan.h"
#include "ui/MainWnd.h"

#define QUELORA_FAILURE_BOX(Handler, title)                                                                           \
    void CMainWnd::Handler(intptr_t, std::unique_ptr<std::wstring> text) { ShowBox(title, TakeText(std::move(text)), 1, L"我知道了", L"取消"); }

QUELORA_FAILURE_BOX(OnAcceleratorListFailed, L"加速器列表获取失败")
QUELORA_FAILURE_BOX(OnPluginDetailsFailed, L"游戏插件详情获取失败")
QUELORA_FAILURE_BOX(OnGameDetailsFailed, L"游戏详情获取失败")
QUELORA_FAILURE_BOX(OnGamesLinkFailed, L"游戏跳转链接获取失败")
QUELORA_FAILURE_BOX(OnGameLabelsFailed, L"游戏标签列表获取失败")
QUELORA_FAILURE_BOX(OnPluginLabelsFailed, L"插件标签列表获取失败")
QUELORA_FAILURE_BOX(OnPluginListFailed, L"插件列表获取失败")
QUELORA_FAILURE_BOX(OnGameListFailed, L"游戏列表获取失败")
QUELORA_FAILURE_BOX(OnOwnerGamesFailed, L"我的游戏列表获取失败")
QUELORA_FAILURE_BOX(OnCategoryLabelsFailed, L"游戏分类列表标签获取失败")
QUELORA_FAILURE_BOX(OnGameCategoriesFailed, L"游戏分类列表获取失败")
QUELORA_FAILURE_BOX(OnCategoryDetailsFailed, L"游戏分类详情获取失败")

#undef QUELORA_FAILURE_BOX

void CMainWnd::OnAddOwnerGameFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    // The failure does not say which game: any add may be tried again.
    m_addingOwnerGames.clear();
    ShowBox(L"添加我的游戏列表失败", TakeText(std::move(text)), 1, L"我知道了", L"取消");
}

void CMainWnd::OnLocalPluginListFailed(std::unique_ptr<PluginEntry> request, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<PluginEntry> entry = std::move(request);
    ShowBox(L"本地插件列表获取失败", TakeText(std::move(text)), 1, L"我知道了", L"取消");
}

bool CMainWnd::FindTocFile(std::wstring path, bool isFolder, std::wstring* found) {
    std::wstring ignored;
    return install::FindTocFile(path, isFolder, found ? found : &ignored);
}
