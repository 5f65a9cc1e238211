/*
 * Shows a web page in a dialog and connects its scripts to the client through a call bridge.
 * InitWindow creates the web control, attaches the bridge, starts a load timer and then loads the
 * address. A successful load stops the timer, while a failure or the timeout puts a message in the
 * page's place. Calls from the page go through OnJsCall to the bridge, whose close option ends the
 * dialog.
 */
#include "ui/PopupWebWnd.h"

#include "core/Data.h"
#include "core/ServiceConfig.h"
#include "platform/MainContext.h"
#include "uikit/Container.h"
#include "webview/JsCallBridge.h"
#include "webview/WebUI.h"

namespace {

CPopupWebWnd* g_currentPopup = nullptr;

} // namespace

CPopupWebWnd::CPopupWebWnd(std::wstring pageUrl, int jsParam)
    : CDialogFrame(L"PopupWebWnd.xml", HitTest::ButtonOrOptionIsClient),
      m_pageUrl(std::move(pageUrl)),
      m_jsParam(jsParam),
      m_alive(std::make_shared<bool>(true)) {
    g_currentPopup = this;
}

CPopupWebWnd::~CPopupWebWnd() {
    // A newer popup may have registered itself since; its entry must stay.
    if (g_currentPopup == this) g_currentPopup = nullptr;
}

CPopupWebWnd* CPopupWebWnd::Current() { return g_currentPopup; }

CControlUI* CPopupWebWnd::CreateControl(const std::wstring& elementName) {
    return elementName == L"WkeWebkit" ? new CWebUI : nullptr;
}

void CPopupWebWnd::InitWindow() {
    auto* box = static_cast<CContainerUI*>(m_pm.FindControl(L"WebVerUI"));
    if (box) {
        m_web = new CWebUI;
        m_web->SetName(L"WebDisplayUI");
        box->Add(m_web);
        // The token goes only to pages of the service itself, wherever the
        // page later navigates to.
        CJsCallBridge::Options options;
        options.serviceAddresses = {service::ApiBase(), service::FallbackBase()};
        // A function rather than a copied text, so the token is read from g_Data at the moment the
        // bridge asks for it.
        options.token = [] { return g_Data.GetToken(); };
        options.onClose = [this] { Close(0); };
        m_bridge = std::make_unique<CJsCallBridge>(std::move(options));
        // Bound before the page loads, so that its first script finds JsCall.
        m_bridge->Attach(m_web, [this](const std::string& text) { OnJsCall(text); });
        m_web->onLoadingFinish = [this](CWebUI*, const std::wstring& url, WebLoadResult result,
                                        const std::wstring& reason) {
            // The engine's blank page (a refused address ends there) is no page.
            if (result == WebLoadResult::Succeeded && url != L"about:blank") KillTimer(kLoadTimerId);
            else if (result == WebLoadResult::Failed)
                ShowPageMessage(L"页面加载失败，请检查网络后重试" + (reason.empty() ? L"" : L"\n（" + reason + L"）"));
        };
        // Started before the load, so that a load that never reports back still ends in a message.
        SetTimer(kLoadTimerId, kLoadTimeoutMs);
        m_web->LoadUrl(m_pageUrl);
    }
    if (CControlUI* title = m_pm.FindControl(L"title_lab")) title->SetText(GetTitle());
    CenterWindow();
}

void CPopupWebWnd::OnTimer(unsigned id) {
    if (id != kLoadTimerId) return;
    KillTimer(kLoadTimerId);
    if (m_web) m_web->StopLoading();
    ShowPageMessage(L"页面加载超时，请检查网络后重试");
}

void CPopupWebWnd::ShowPageMessage(const std::wstring& text) {
    // After a failed load the timer would otherwise fire later and replace the reason with the
    // timeout text.
    KillTimer(kLoadTimerId);
    CControlUI* label = m_pm.FindControl(L"page_msg_lab");
    CControlUI* box = m_pm.FindControl(L"WebVerUI");
    if (!label || !box) return;
    box->SetVisible(false);
    label->SetText(text);
    label->SetVisible(true);
}

void CPopupWebWnd::OnJsCall(const std::string& text) {
    if (m_bridge) m_bridge->OnCall(text);
}

void CPopupWebWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") Close(0);
}

void CPopupWebWnd::PostClose() {
    std::weak_ptr<bool> alive = m_alive;
    // The close runs later on the window's context, and the window may be gone by then. The weak
    // pointer tells: this is touched only if the mark the window holds still exists.
    platform::PostToContext(m_pm.GetContext(), [alive, this] {
        if (alive.lock()) Close(0);
    });
}
