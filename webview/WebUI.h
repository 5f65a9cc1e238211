#pragma once
// The web control: a browser-engine view placed as a native child over the
// control's rectangle in its window. It follows the control's position, size
// and visibility; painting, input, cursors and focus inside the page are the
// engine's own. F5 reloads, Ctrl + wheel zooms, pages that ask for a new
// window load in place, and the page's events go to optional listeners.
// Everything runs on the UI thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/Control.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserScript WebKitUserScript;

// How a navigation came about (the engine's own order).
enum class WebNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other,
};

enum class WebLoadResult {
    Succeeded,
    Failed,
    Canceled,
};

class CWebUI : public CControlUI {
public:
    // The zoom factor stays within these; one wheel notch changes it by a step.
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 5.0;
    static constexpr double kZoomStep = 0.05;

    // Listeners, all optional. onCreateView answers which control loads the
    // page a new window asks for (nullptr: none); without it this control
    // does. onNavigation answers whether a navigation of the page may go on;
    // without it every one may.
    using CreateViewListener =
        std::function<CWebUI*(CWebUI* owner, WebNavigationType type, const std::wstring& url)>;
    using LoadingFinishListener = std::function<void(CWebUI* owner, const std::wstring& url, WebLoadResult result,
                                                     const std::wstring& failureReason)>;
    using NavigationListener = std::function<bool(CWebUI* owner, WebNavigationType type, const std::wstring& url)>;
    using TextListener = std::function<void(CWebUI* owner, const std::wstring& text)>;
    // A function bound into pages; it receives its first argument as text.
    using ScriptFunction = std::function<void(CWebUI* owner, const std::string& argument)>;

    CreateViewListener onCreateView;
    LoadingFinishListener onLoadingFinish;
    NavigationListener onNavigation;
    TextListener onTitleChanged;
    TextListener onUrlChanged;

    // The view is made here when a display is there and the browser engine
    // can be loaded; otherwise the control has no view and the page calls do
    // nothing.
    CWebUI();
    ~CWebUI() override;

    std::wstring GetClass() const override;                 // "WebUI"
    void* GetInterface(const std::wstring& name) override;  // this for "WebUI"

    WebKitWebView* GetWebView() const { return m_view; }

    // Stops what is loading, then loads url.
    void LoadUrl(const std::wstring& url);
    void StopLoading();
    void Reload();
    // The page's current address and title (empty before the first page).
    std::wstring GetUrl() const;
    std::wstring GetTitle() const;

    double GetZoomFactor() const;
    // Kept within kMinZoom..kMaxZoom.
    void SetZoomFactor(double factor);

    // Binds a global function name(argument) into every page loaded after
    // the call: a page's call hands its first argument, as text, to fn on
    // the UI thread, after the call has returned (the page gets undefined).
    // Binding a name again replaces its function. False when there is no
    // view or the name is not a plain script name.
    bool BindFunction(const std::string& name, ScriptFunction fn);

    // A script of the program's own that runs at the start of every document
    // (every frame) loaded after the call, after the scripts of BindFunction.
    // hosts, when not empty, limits it to pages of those hosts ("localhost",
    // "127.0.0.1"); exceptHosts keeps it from them. Setting a key again
    // replaces its script; an empty source removes it.
    void SetUserScript(const std::string& key, const std::string& source, const std::vector<std::string>& hosts = {},
                       const std::vector<std::string>& exceptHosts = {});

    // Whether the page's background is left transparent (over a layered
    // window part of which the control covers).
    bool IsTransparent() const { return m_transparent; }

    void DoInit() override;
    void SetPos(const UiRect& rc, bool needInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void UpdateNativeWidget() override;
    void DestroyNativeWidget() override;
    GtkWidget* NativeWidget() const override;

private:
    void SetTransparent(bool transparent);
    void ZoomBy(double delta);
    void OpenInPlace(WebNavigationType type, const std::string& uri);

    void RebuildScripts();
    // The engine's signal handlers (WebUI.cpp).
    friend struct WebUISignals;

    struct Binding;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::map<std::string, std::unique_ptr<Binding>> m_bindings;
    struct UserScript {
        std::string key;
        WebKitUserScript* script;
    };
    std::vector<UserScript> m_scripts;  // in the order first set
    bool m_transparent = false;
    bool m_loadFailed = false;
};
