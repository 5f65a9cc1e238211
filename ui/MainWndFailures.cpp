// What a failed catalogue request shows: a box titled with what failed and
// the worker's text. The page keeps what it showed. A failure that the
// network caused asks again by itself once the network is likely back, the
// same request as before, and one box says so for every call that waits,
// with the seconds left until the next round.
#include "api/ThreadFunc.h"
#include "install/AcceleratorDetection.h"
#include "install/LocalPluginScan.h"
#include "ui/MainWnd.h"
#include "ui/NetworkWaitWnd.h"

namespace {

// The keys of the calls that wait for the network whose request never
// changes; the lists that a user filters wait under their AskList key.
constexpr char kRetryOwnerGames[] = "owner-games";
constexpr char kRetryAccelerators[] = "accelerators";

} // namespace

void CMainWnd::ShowFailure(const std::wstring& title, const std::wstring& text) {
    ShowBox(title, text, 1, L"我知道了", L"取消");
}

bool CMainWnd::RetryWhenOnline(const std::wstring& title, const std::wstring& failure, const char* key,
                               std::function<void()> call) {
    if (!threadfunc::IsNetworkFailure(failure)) return false;
    networkRetry.Add(key, std::move(call));
    // Said once for each list until the service answers again: the rounds
    // that find the network still down say nothing more.
    const bool said = !m_networkFailuresSaid.insert(key).second;
    if (!said && !m_networkBoxOpen) {
        m_networkBoxOpen = true;
        ShowNetworkBox(title, failure);
        m_networkBoxOpen = false;
    }
    return true;
}

void CMainWnd::NetworkBack() {
    networkRetry.Answered();
    m_networkFailuresSaid.clear();
    if (m_networkBoxOpen) CloseNetworkBox();
}

void CMainWnd::ShowNetworkBox(const std::wstring& title, const std::wstring& text) {
    CNetworkWaitWnd box(title, text, networkRetry);
    box.Create(this, L"Quelora", kDialogStyle, 0, 0, 0, 1200, 800);
    m_networkBox = &box;
    box.ShowModal(true, false);
    m_networkBox = nullptr;
}

void CMainWnd::CloseNetworkBox() {
    if (m_networkBox) m_networkBox->Close(0);
}

// ---- The failures ---------------------------------------------------------------------

#define QUELORA_FAILURE_BOX(Handler, title)                                                                           \
    void CMainWnd::Handler(intptr_t, std::unique_ptr<std::wstring> text) { ShowFailure(title, TakeText(std::move(text))); }

QUELORA_FAILURE_BOX(OnPluginDetailsFailed, L"游戏插件详情获取失败")
QUELORA_FAILURE_BOX(OnGameDetailsFailed, L"游戏详情获取失败")

#undef QUELORA_FAILURE_BOX

// The failures of lists that a page shows: asked again once the network is
// back, by what asked for them first.
#define QUELORA_LIST_FAILURE(Handler, title, key, retry)                                                            \
    void CMainWnd::Handler(intptr_t, std::unique_ptr<std::wstring> text) {                                           \
        const std::wstring failure = TakeText(std::move(text));                                                       \
        if (!RetryWhenOnline(title, failure, key, [this] { retry; })) ShowFailure(title, failure);                   \
    }
// The same for a list asked through AskList: its newest request again.
#define QUELORA_ASKED_LIST_FAILURE(Handler, title, key) QUELORA_LIST_FAILURE(Handler, title, key, AskListAgain(key))

QUELORA_LIST_FAILURE(OnAcceleratorListFailed, L"加速器列表获取失败", kRetryAccelerators, FlushAccelerators())
QUELORA_LIST_FAILURE(OnOwnerGamesFailed, L"我的游戏列表获取失败", kRetryOwnerGames,
                     threads.StartThread(&ThreadOwnerGames<CMainWnd>, 0))
QUELORA_ASKED_LIST_FAILURE(OnCategoryLabelsFailed, L"游戏分类列表标签获取失败", kAskCategories)
QUELORA_ASKED_LIST_FAILURE(OnGameCategoriesFailed, L"游戏分类列表获取失败", kAskCategories)
QUELORA_ASKED_LIST_FAILURE(OnGamesLinkFailed, L"游戏跳转链接获取失败", kAskGameLink)
QUELORA_ASKED_LIST_FAILURE(OnGameLabelsFailed, L"游戏标签列表获取失败", kAskGameLabels)
QUELORA_ASKED_LIST_FAILURE(OnPluginLabelsFailed, L"插件标签列表获取失败", kAskPluginLabels)
QUELORA_ASKED_LIST_FAILURE(OnPluginListFailed, L"插件列表获取失败", kAskPluginList)
QUELORA_ASKED_LIST_FAILURE(OnGameListFailed, L"游戏列表获取失败", kAskGameList)
QUELORA_ASKED_LIST_FAILURE(OnCategoryDetailsFailed, L"游戏分类详情获取失败", kAskCategoryDetails)

#undef QUELORA_ASKED_LIST_FAILURE
#undef QUELORA_LIST_FAILURE

void CMainWnd::OnAddOwnerGameFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    // The failure does not say which game: any add may be tried again.
    m_addingOwnerGames.clear();
    ShowFailure(L"添加我的游戏列表失败", TakeText(std::move(text)));
}

void CMainWnd::OnLocalPluginListFailed(std::unique_ptr<PluginEntry> request, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<PluginEntry> entry = std::move(request);
    ShowFailure(L"本地插件列表获取失败", TakeText(std::move(text)));
}

// ---- Asking again ---------------------------------------------------------------------

void CMainWnd::AskList(const char* key, std::function<void()> ask, bool now) {
    m_askedLists[key] = std::move(ask);
    if (now) m_askedLists[key]();
}

void CMainWnd::AskListAgain(const char* key) {
    auto asked = m_askedLists.find(key);
    if (asked == m_askedLists.end()) return;
    // A copy: the request may keep a newer one under its key as it runs.
    const std::function<void()> ask = asked->second;
    ask();
}

void CMainWnd::FlushCategories() {
    AskList(kAskCategories, [this] { threads.StartThread(&ThreadGetGamesCategory<CMainWnd>, 0); });
}

void CMainWnd::FlushAccelerators() {
    threads.StartThread(&ThreadGetSoftwaresList<CMainWnd>, 0);
    threads.StartThread(&install::ThreadReadUninstallKeys, 0);
}

bool CMainWnd::FindTocFile(std::wstring path, bool isFolder, std::wstring* found) {
    std::wstring ignored;
    return install::FindTocFile(path, isFolder, found ? found : &ignored);
}
