#pragma once
// One page of the web service in a modal window: the web control fills the
// window below a title bar with a close button, and the page may call JsCall
// to ask for the login token (answered only to the service's own pages), to
// open a web address in the user's browser, or to close the window. Escape
// closes it too; a page that fails to load, or has not loaded after
// kLoadTimeoutMs, is replaced by a message that says so. The close code is
// always 0.
#include <memory>
#include <string>

#include "uikit/DialogFrame.h"

class CWebUI;
class CJsCallBridge;

class CPopupWebWnd : public CDialogFrame, public IDialogBuilderCallback {
public:
    static constexpr unsigned kLoadTimeoutMs = 10000;
    static constexpr unsigned kLoadTimerId = 1;

    CPopupWebWnd(std::wstring pageUrl, int jsParam);
    ~CPopupWebWnd() override;

    // The pop-up on screen now (nullptr: none); at most one at a time.
    static CPopupWebWnd* Current();

    std::wstring GetWindowClassName() const override { return L"CPopupWebWnd"; }
    // "WkeWebkit" is a web control. The layout is built without asking (the
    // control is made in code), so this is for layouts that name one.
    CControlUI* CreateControl(const std::wstring& elementName) override;

    // The request to close from outside the page (any thread): the window
    // closes with 0 on a later turn of its main loop.
    void PostClose();

    CWebUI* GetWebUI() const { return m_web; }
    const std::wstring& GetPageUrl() const { return m_pageUrl; }

protected:
    // Adds the web control, binds JsCall, loads the page, centres the window.
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    // The page has not loaded in time.
    void OnTimer(unsigned id) override;

private:
    // Puts a message in the page's place (the page steps aside).
    void ShowPageMessage(const std::wstring& text);
    // A page's JsCall(text), on the UI thread after the call returned: the
    // bridge carries out its command (CJsCallBridge says which ones).
    void OnJsCall(const std::string& text);

    std::wstring m_pageUrl;
    int m_jsParam;  // the binding's parameter; the bridge does not read it
    CWebUI* m_web = nullptr;  // owned by the layout once added
    std::unique_ptr<CJsCallBridge> m_bridge;
    std::shared_ptr<bool> m_alive;
};
