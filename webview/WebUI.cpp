/*
 * Shows a WebKit view as a control of the UI toolkit and passes its events to the owner's
 * listeners. The constructor makes the view and its content manager and connects the signals to
 * the static handlers of WebUISignals, which call the owner through CallOwner. Bound functions and
 * user scripts are kept in the control, and the engine's script list is rebuilt from them after a
 * change. Changes of place and visibility end in UpdateNativeWidget. Without a display or an
 * engine the view and the content manager stay null, and the code that needs them does nothing.
 */
#include "webview/WebUI.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <gdk/gdkkeysyms.h>

#include "platform/Text.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "webview/EngineLibrary.h"
#include "webview/OwnerCall.h"
#include "webview/WebContext.h"

// Its address is the user data of the message signal, so it lives on the heap where changes to the
// map don't move it. The signal must be disconnected before it is freed.
struct CWebUI::Binding {
    CWebUI* owner;
    ScriptFunction fn;
    gulong handler = 0;
};

using webview::Engine;

namespace {

WebNavigationType NavigationTypeOf(WebKitNavigationAction* action) {
    switch (Engine()->webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WebNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WebNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WebNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return WebNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WebNavigationType::FormResubmitted;
    default: return WebNavigationType::Other;
    }
}

// The address is copied because the engine owns the text. A missing action, request or address
// gives an empty string.
std::string RequestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? Engine()->webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? Engine()->webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// A name a page can call as a plain global.
bool IsScriptName(const std::string& name) {
    // Letters, digits, "_" and "$" pass, but not a digit in front: "JsCall" is accepted, "2x" and
    // "my-call" are not. The name also becomes part of a signal name in BindFunction.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; });
}

// Engine patterns name a scheme and a host; ports are not part of them.
std::vector<std::string> HostPatterns(const std::vector<std::string>& hosts) {
    std::vector<std::string> patterns;
    for (const std::string& host : hosts) {
        patterns.push_back("http://" + host + "/*");
        patterns.push_back("https://" + host + "/*");
    }
    return patterns;
}

} // namespace

struct WebUISignals {
    static gboolean KeyPress(GtkWidget*, GdkEventKey* event, CWebUI* self) {
        // FALSE lets GTK pass the other keys on to the page.
        if (event->keyval != GDK_KEY_F5) return FALSE;
        self->Reload();  // the page never sees the key
        return TRUE;
    }

    static gboolean Scroll(GtkWidget*, GdkEventScroll* event, CWebUI* self) {
        // Without Ctrl the event goes on to the page as an ordinary scroll.
        if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
        // A smooth event counts by its sign alone: a delta_y of -0.2 and one of -3 both zoom in by
        // one step.
        if (event->direction == GDK_SCROLL_UP) self->ZoomBy(CWebUI::kZoomStep);
        else if (event->direction == GDK_SCROLL_DOWN) self->ZoomBy(-CWebUI::kZoomStep);
        else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
            self->ZoomBy(event->delta_y < 0 ? CWebUI::kZoomStep : -CWebUI::kZoomStep);
        return TRUE;  // with Ctrl held the page never scrolls
    }

    static gboolean FocusIn(GtkWidget*, GdkEvent*, CWebUI* self) {
        CPaintManagerUI* pm = self->GetManager();
        // A click in the page moves the GTK focus without the toolkit's doing, so the manager is
        // told here. The comparison keeps this from going round in circles with DoEvent, which
        // grabs the GTK focus on SetFocus.
        if (pm && pm->GetFocus() != self) pm->SetFocus(self);
        return FALSE;
    }

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 CWebUI* self) {
        // Response decisions are of another type and carry no navigation action, so they must
        // leave before the cast below. FALSE leaves them to the engine's default.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            Engine()->webkit_navigation_policy_decision_get_navigation_action(
                // WebKit's C API hands the decision as its base type.
                reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
        WebNavigationType navType = NavigationTypeOf(action);
        std::string uri = RequestUri(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // The engine opens no window of its own; OpenInPlace decides where the address goes.
            // TRUE tells the engine that the decision has been made.
            Engine()->webkit_policy_decision_ignore(decision);
            self->OpenInPlace(navType, uri);
            return TRUE;
        }
        if (!self->onNavigation) return FALSE;
        // Listeners run on a copy: the owner may destroy the control in one.
        CWebUI::NavigationListener listener = self->onNavigation;
        // Starts as true, so a listener that throws lets the navigation go ahead. After the call
        // only the decision is touched, not the control, which may be gone.
        bool allow = true;
        webview::CallOwner("navigation listener",
                           [&] { allow = listener(self, navType, platform::FromUtf8(uri)); });
        if (allow) return FALSE;
        Engine()->webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open and other new windows the policy step did not catch.
    static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction* action, CWebUI* self) {
        self->OpenInPlace(NavigationTypeOf(action), RequestUri(action));
        // Null tells the engine that no new view was made for the request.
        return nullptr;
    }

    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, CWebUI* self) {
        if (event == WEBKIT_LOAD_STARTED) {
            // The engine sends the finished event after a failed load too. The flag, cleared at
            // each start, keeps such a load from being reported a second time as succeeded.
            self->m_loadFailed = false;
        } else if (event == WEBKIT_LOAD_FINISHED && !self->m_loadFailed && self->onLoadingFinish) {
            CWebUI::LoadingFinishListener listener = self->onLoadingFinish;
            std::wstring url = self->GetUrl();
            webview::CallOwner("loading listener",
                               [&] { listener(self, url, WebLoadResult::Succeeded, std::wstring()); });
        }
    }

    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, CWebUI* self) {
        // Set before the listener runs, since the control may not outlive that call.
        self->m_loadFailed = true;
        if (self->onLoadingFinish) {
            CWebUI::LoadingFinishListener listener = self->onLoadingFinish;
            // A load that was stopped, as by StopLoading, arrives here as an error too. The code
            // tells it from a real failure, so that the owner gets Canceled rather than Failed.
            bool canceled =
                g_error_matches(error, Engine()->webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_CANCELLED);
            webview::CallOwner("loading listener", [&] {
                listener(self, platform::FromUtf8(uri ? uri : ""),
                         canceled ? WebLoadResult::Canceled : WebLoadResult::Failed,
                         platform::FromUtf8(error && error->message ? error->message : ""));
            });
        }
        return FALSE;  // the engine shows its error page
    }

    static gboolean TlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate* cert, GTlsCertificateFlags,
                              CWebUI* self) {
        // True comes back only the first time a host and certificate are accepted, so this handler
        // can't reload the same page for ever. FALSE leaves the failure to the engine.
        if (!uri || !webview::AcceptCertificateOfExtraCa(uri, cert)) return FALSE;
        // The refused attempt ends unreported; the page loads again.
        self->m_loadFailed = true;
        Engine()->webkit_web_view_load_uri(view, uri);
        return TRUE;
    }

    static void TitleNotify(GObject*, GParamSpec*, CWebUI* self) {
        if (!self->onTitleChanged) return;
        CWebUI::TextListener listener = self->onTitleChanged;
        // The title is read before the call because the listener may destroy the control; the
        // address in UriNotify is handled the same way.
        std::wstring title = self->GetTitle();
        webview::CallOwner("title listener", [&] { listener(self, title); });
    }

    static void UriNotify(GObject*, GParamSpec*, CWebUI* self) {
        if (!self->onUrlChanged) return;
        CWebUI::TextListener listener = self->onUrlChanged;
        std::wstring url = self->GetUrl();
        webview::CallOwner("address listener", [&] { listener(self, url); });
    }

    static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, CWebUI::Binding* binding) {
        JSCValue* value = Engine()->webkit_javascript_result_get_js_value(result);
        char* text = value ? Engine()->jsc_value_to_string(value) : nullptr;
        std::string argument = text ? text : "";
        // The converted text belongs to the caller and is freed here, while the value stays with
        // the message result.
        g_free(text);
        // The function may destroy the control, and its bindings with it.
        CWebUI::ScriptFunction fn = binding->fn;
        CWebUI* owner = binding->owner;
        if (fn) webview::CallOwner("page function", [&] { fn(owner, argument); });
    }
};

CWebUI::CWebUI() {
    // The engine starts with the first view.
    WebKitWebContext* context = uikit::HasDisplay() ? webview::SharedWebContext() : nullptr;
    if (!context) return;
    // The view accepts its content manager only at construction, so the manager has to be made
    // first. The reference returned here is kept until the destructor.
    m_content = Engine()->webkit_user_content_manager_new();
    m_view = static_cast<WebKitWebView*>(g_object_new(Engine()->webkit_web_view_get_type(), "web-context", context,
                                                      "user-content-manager", m_content, nullptr));
    // A new widget has a floating reference. Sinking it makes the control an owner, so the view
    // outlives its removal from a container in DestroyNativeWidget.
    g_object_ref_sink(m_view);
    gtk_widget_set_can_focus(GTK_WIDGET(m_view), TRUE);
    g_signal_connect(m_view, "key-press-event", G_CALLBACK(WebUISignals::KeyPress), this);
    g_signal_connect(m_view, "scroll-event", G_CALLBACK(WebUISignals::Scroll), this);
    g_signal_connect(m_view, "focus-in-event", G_CALLBACK(WebUISignals::FocusIn), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(WebUISignals::DecidePolicy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(WebUISignals::Create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(WebUISignals::LoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(WebUISignals::LoadFailed), this);
    g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(WebUISignals::TlsErrors), this);
    g_signal_connect(m_view, "notify::title", G_CALLBACK(WebUISignals::TitleNotify), this);
    g_signal_connect(m_view, "notify::uri", G_CALLBACK(WebUISignals::UriNotify), this);
}

CWebUI::~CWebUI() {
    if (m_view) {
        // Comes first because stopping and destroying the view can emit signals, which would
        // otherwise reach listeners with a control that is half taken down.
        g_signal_handlers_disconnect_by_data(m_view, this);
        Engine()->webkit_web_view_stop_loading(m_view);
        gtk_widget_destroy(GTK_WIDGET(m_view));
        g_object_unref(m_view);
        m_view = nullptr;
    }
    if (m_content) {
        // The bindings are still alive here; they are freed with the map after this body, when no
        // signal can point at them any more.
        for (auto& [name, binding] : m_bindings) {
            g_signal_handler_disconnect(m_content, binding->handler);
            Engine()->webkit_user_content_manager_unregister_script_message_handler(m_content, name.c_str());
        }
        Engine()->webkit_user_content_manager_remove_all_scripts(m_content);
        g_object_unref(m_content);
        m_content = nullptr;
    }
    // Each kept script holds one reference of the control's own, apart from the one the content
    // manager had.
    for (UserScript& s : m_scripts) Engine()->webkit_user_script_unref(s.script);
    m_scripts.clear();
}

std::wstring CWebUI::GetClass() const { return L"WebUI"; }

void* CWebUI::GetInterface(const std::wstring& name) {
    if (name == L"WebUI") return this;
    return CControlUI::GetInterface(name);
}

void CWebUI::LoadUrl(const std::wstring& url) {
    if (!m_view) return;
    Engine()->webkit_web_view_stop_loading(m_view);
    Engine()->webkit_web_view_load_uri(m_view, platform::ToUtf8(url).c_str());
}

void CWebUI::StopLoading() {
    if (m_view) Engine()->webkit_web_view_stop_loading(m_view);
}

void CWebUI::Reload() {
    if (m_view) Engine()->webkit_web_view_reload(m_view);
}

std::wstring CWebUI::GetUrl() const {
    const char* uri = m_view ? Engine()->webkit_web_view_get_uri(m_view) : nullptr;
    return platform::FromUtf8(uri ? uri : "");
}

std::wstring CWebUI::GetTitle() const {
    const char* title = m_view ? Engine()->webkit_web_view_get_title(m_view) : nullptr;
    return platform::FromUtf8(title ? title : "");
}

double CWebUI::GetZoomFactor() const { return m_view ? Engine()->webkit_web_view_get_zoom_level(m_view) : 1.0; }

void CWebUI::SetZoomFactor(double factor) {
    if (!m_view) return;
    // The limits are applied here, so they hold for ZoomBy as well as for direct callers.
    Engine()->webkit_web_view_set_zoom_level(m_view, std::clamp(factor, kMinZoom, kMaxZoom));
}

void CWebUI::ZoomBy(double delta) {
    // Steps are kept on whole hundredths, so that no drift builds up.
    double next = std::round((GetZoomFactor() + delta) * 100.0) / 100.0;
    SetZoomFactor(next);
}

void CWebUI::OpenInPlace(WebNavigationType type, const std::string& uri) {
    // There is nothing to load for a window opened empty, and the current page must not be
    // replaced by a blank one.
    if (uri.empty() || uri == "about:blank") return;
    std::wstring url = platform::FromUtf8(uri);
    CWebUI* target = this;
    if (onCreateView) {
        CreateViewListener listener = onCreateView;
        // With a listener set, only the control it returns loads the address. If it returns null
        // or throws, the request is dropped and this page stays as it is.
        target = nullptr;
        webview::CallOwner("new window listener", [&] { target = listener(this, type, url); });
    }
    if (target) target->LoadUrl(url);
}

// Binding a known name again swaps only the function. The message handler and the page script
// depend on the name alone, so nothing is registered or rebuilt. False means there is no content
// manager, the name is unsuitable or the engine refused it.
bool CWebUI::BindFunction(const std::string& name, ScriptFunction fn) {
    if (!m_content || !IsScriptName(name)) return false;
    auto found = m_bindings.find(name);
    if (found != m_bindings.end()) {
        found->second->fn = std::move(fn);
        return true;
    }
    auto binding = std::make_unique<Binding>();
    binding->owner = this;
    binding->fn = std::move(fn);
    std::string detailed = "script-message-received::" + name;
    // Connected before the name is registered, so that no message can arrive unheard. If
    // registering fails, the connection is undone before the binding is freed on return.
    binding->handler =
        g_signal_connect(m_content, detailed.c_str(), G_CALLBACK(WebUISignals::ScriptMessage), binding.get());
    if (!Engine()->webkit_user_content_manager_register_script_message_handler(m_content, name.c_str())) {
        g_signal_handler_disconnect(m_content, binding->handler);
        return false;
    }
    // Only the ownership moves into the map; the object stays at the address the signal was given.
    m_bindings[name] = std::move(binding);
    RebuildScripts();
    return true;
}

// Each key has at most one script. An empty source removes it, and an unknown key with an empty
// source changes nothing. A new source takes the old one's place in the list, so the order in
// which scripts run stays that of their first setting.
void CWebUI::SetUserScript(const std::string& key, const std::string& source, const std::vector<std::string>& hosts,
                           const std::vector<std::string>& exceptHosts) {
    if (!m_content) return;
    auto it = std::find_if(m_scripts.begin(), m_scripts.end(), [&key](const UserScript& s) { return s.key == key; });
    if (source.empty()) {
        if (it == m_scripts.end()) return;
        Engine()->webkit_user_script_unref(it->script);
        m_scripts.erase(it);
        RebuildScripts();
        return;
    }
    std::vector<std::string> allow = HostPatterns(hosts), block = HostPatterns(exceptHosts);
    // These lists point into the strings of allow and block, which must stay unchanged until the
    // script is made. Each ends in a null pointer: one host gives two patterns and the terminator.
    std::vector<const char*> allowList, blockList;
    for (const std::string& p : allow) allowList.push_back(p.c_str());
    for (const std::string& p : block) blockList.push_back(p.c_str());
    allowList.push_back(nullptr);
    blockList.push_back(nullptr);
    // An empty list is passed as null, which means every page for the allowed ones and no page for
    // the blocked ones.
    WebKitUserScript* script = Engine()->webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allow.empty() ? nullptr : allowList.data(), block.empty() ? nullptr : blockList.data());
    if (it != m_scripts.end()) {
        // Drops only the control's reference. The content manager keeps its own to the old script
        // until RebuildScripts clears the list.
        Engine()->webkit_user_script_unref(it->script);
        it->script = script;
    } else {
        m_scripts.push_back(UserScript{key, script});
    }
    RebuildScripts();
}

// The keys are known to this class only, so the engine's list is emptied and filled again as a
// whole. Documents already loaded keep what was run in them.
void CWebUI::RebuildScripts() {
    // Scripts run in the order added: the bound functions first, so that the
    // program's own scripts can build on them.
    Engine()->webkit_user_content_manager_remove_all_scripts(m_content);
    for (auto& [name, binding] : m_bindings) {
        std::string literal = webview::JsStringLiteral(name);
        // Gives the page a plain global that posts its argument as a string and returns nothing.
        // The name goes in as a quoted literal, and where the engine offers no handler the global
        // is left undefined.
        std::string source = "(function () {\n"
                             "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
                             "  var handler = handlers && handlers[" + literal + "];\n"
                             "  if (!handler) return;\n"
                             "  window[" + literal + "] = function (argument) { handler.postMessage(String(argument)); };\n"
                             "})();\n";
        WebKitUserScript* script =
            Engine()->webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        Engine()->webkit_user_content_manager_add_script(m_content, script);
        // The content manager holds its own reference. The scripts of bound functions are made
        // anew on each rebuild, while those in m_scripts are kept and added again.
        Engine()->webkit_user_script_unref(script);
    }
    for (UserScript& s : m_scripts) Engine()->webkit_user_content_manager_add_script(m_content, s.script);
}

void CWebUI::SetTransparent(bool transparent) {
    // Remembered even when there is no view to colour.
    m_transparent = transparent;
    if (!m_view) return;
    GdkRGBA color{1.0, 1.0, 1.0, transparent ? 0.0 : 1.0};
    if (transparent) color.red = color.green = color.blue = 0.0;
    Engine()->webkit_web_view_set_background_color(m_view, &color);
}

void CWebUI::DoInit() {
    // Whether the window is layered is known only through the manager, so nothing can be set up
    // without one.
    if (!m_pManager) return;
    SetTransparent(m_pManager->IsLayered());
    m_pManager->AddNativeControl(this);
}

void CWebUI::SetPos(const UiRect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    if (m_pManager && m_pManager->IsLayered()) {
        UiRect inset = m_pManager->GetLayeredInset();
        UiSize size = m_pManager->GetClientSize();
        // With an inset of 10 on each side and a client area of 800 by 600, a control from 10,10
        // to 790,590 stays opaque. If its left edge is at 5, it reaches into the band and becomes
        // transparent.
        if (inset.left != 0 || inset.top != 0 || inset.right != 0 || inset.bottom != 0) {
            // Over the window's shadow band the page must let it show through.
            SetTransparent(m_rcItem.left < inset.left || m_rcItem.top < inset.top ||
                           m_rcItem.right > size.cx - inset.right || m_rcItem.bottom > size.cy - inset.bottom);
        } else {
            SetTransparent(true);
        }
    }
    UpdateNativeWidget();
}

void CWebUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UiEventType::KeyDown:
        // This covers an F5 that reaches the control through the toolkit; one pressed inside the
        // view is caught by the KeyPress handler.
        if (event.chKey == VK_F5) {
            Reload();
            return;
        }
        break;
    case UiEventType::ScrollWheel:
        // Wheel turns belong to the page; with Ctrl held they zoom it.
        if (event.wKeyState & UIKEY_CONTROL) ZoomBy(event.wParam == SB_LINEDOWN ? -kZoomStep : kZoomStep);
        // The base class doesn't get wheel events, with or without Ctrl.
        return;
    case UiEventType::SetFocus:
        // The base class records the focus first, then the GTK focus follows. A hidden view or one
        // that has the focus already is left alone, which also ends the exchange with the FocusIn
        // handler.
        CControlUI::DoEvent(event);
        if (m_view && gtk_widget_get_visible(GTK_WIDGET(m_view)) && !gtk_widget_has_focus(GTK_WIDGET(m_view)))
            gtk_widget_grab_focus(GTK_WIDGET(m_view));
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CWebUI::SetVisible(bool visible) {
    // The base class goes first, because UpdateNativeWidget works from the state it sets; the same
    // holds for SetInternVisible.
    CControlUI::SetVisible(visible);
    UpdateNativeWidget();
}

void CWebUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    UpdateNativeWidget();
}

void CWebUI::UpdateNativeWidget() {
    // Until the control has a manager with a native layer there is nowhere to put the view. A
    // later change of place or visibility comes through here again.
    if (!m_view || !m_pManager || !m_pManager->GetNativeLayer()) return;
    uikit::PlaceNativeWidget(this, GTK_WIDGET(m_view), m_rcItem, IsShownInWindow());
}

GtkWidget* CWebUI::NativeWidget() const { return m_view ? GTK_WIDGET(m_view) : nullptr; }

void CWebUI::DestroyNativeWidget() {
    // The view leaves the window but lives on with the control: its page
    // stays loaded until the control is destroyed.
    if (!m_view) return;
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view));
    // The container gives up its reference on removal; the one taken in the constructor keeps the
    // view alive.
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_view));
}
