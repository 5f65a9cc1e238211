#include "webview/JsCallBridge.h"

#include <algorithm>

#include <gio/gio.h>

#include "platform/MainContext.h"
#include "webview/OwnerCall.h"
#include "webview/WebContext.h"
#include "webview/WebUI.h"

struct CJsCallBridge::State {
    Options options;
    std::vector<std::string> origins;  // normalised, no duplicates
    std::vector<std::string> hosts;    // the hosts of those origins
    bool closePending = false;
};

namespace {

const char kFunctionName[] = "JsCall";
const char kTokenScriptKey[] = "JsCall.token";
const char kNoTokenScriptKey[] = "JsCall.notoken";

std::string Bracketed(const std::string& host) {
    // An IPv6 address in an origin or a host pattern stands in brackets.
    if (host.find(':') == std::string::npos) return host;
    std::string out(1, '[');
    out += host;
    out += ']';
    return out;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Scheme, host and port of an http or https address; false for anything else.
bool SplitWebAddress(const std::string& address, std::string& scheme, std::string& host, int& port) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri) return false;
    scheme = LowerAscii(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    host = LowerAscii(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    port = g_uri_get_port(uri);
    g_uri_unref(uri);
    return (scheme == "http" || scheme == "https") && !host.empty();
}

} // namespace

CJsCallBridge::CJsCallBridge(Options options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
    for (const std::string& address : m_state->options.serviceAddresses) {
        std::string scheme, host;
        int port = -1;
        std::string origin = OriginOf(address);
        if (origin.empty() || !SplitWebAddress(address, scheme, host, port)) continue;
        if (std::find(m_state->origins.begin(), m_state->origins.end(), origin) == m_state->origins.end())
            m_state->origins.push_back(origin);
        host = Bracketed(host);
        if (std::find(m_state->hosts.begin(), m_state->hosts.end(), host) == m_state->hosts.end())
            m_state->hosts.push_back(host);
    }
    if (!m_state->options.openUri) m_state->options.openUri = &CJsCallBridge::OpenInDefaultBrowser;
}

CJsCallBridge::~CJsCallBridge() = default;

std::string CJsCallBridge::OriginOf(const std::string& address) {
    std::string scheme, host;
    int port = -1;
    if (!SplitWebAddress(address, scheme, host, port)) return {};
    std::string origin = scheme;
    origin += "://";
    origin += Bracketed(host);
    bool defaultPort = port < 0 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (!defaultPort) {
        origin += ':';
        origin += std::to_string(port);
    }
    return origin;
}

bool CJsCallBridge::IsWebAddress(const std::string& uri) {
    std::string scheme, host;
    int port = -1;
    return SplitWebAddress(uri, scheme, host, port);
}

void CJsCallBridge::OpenInDefaultBrowser(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

std::string CJsCallBridge::TokenScript(const std::string& token, const std::vector<std::string>& origins) {
    std::string list;
    for (const std::string& origin : origins) {
        if (!list.empty()) list += ", ";
        list += webview::JsStringLiteral(origin);
    }
    // The bound JsCall posts to the program; this wraps it so that the token
    // is answered at once, and only where the document's own origin is one
    // of the service's.
    return "(function () {\n"
           "  var post = window.JsCall;\n"
           "  if (typeof post !== \"function\") return;\n"
           "  var token = [" + list + "].indexOf(window.location.origin) >= 0 ? " +
           webview::JsStringLiteral(token) + " : \"\";\n"
           "  window.JsCall = function (text) {\n"
           "    var s = String(text);\n"
           "    var bar = s.indexOf(\"|\");\n"
           "    if ((bar < 0 ? s : s.substring(0, bar)) === \"get_user_token\") return token;\n"
           "    post(s);\n"
           "  };\n"
           "})();\n";
}

bool CJsCallBridge::Attach(CWebUI* web, std::function<void(const std::string& text)> onCall) {
    if (!web || !web->GetWebView()) return false;
    std::weak_ptr<State> weak = m_state;
    web->BindFunction(kFunctionName, [weak, onCall = std::move(onCall)](CWebUI*, const std::string& text) {
        // The bridge may be gone before its control.
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        if (onCall) onCall(text);
        else Handle(state, text);
    });
    std::string token = m_state->options.token ? m_state->options.token() : std::string();
    if (m_state->hosts.empty()) {
        web->SetUserScript(kTokenScriptKey, std::string());
        web->SetUserScript(kNoTokenScriptKey, TokenScript(std::string(), {}));
    } else {
        // The token's script never even reaches pages of other hosts; on the
        // service's hosts the script still checks the whole origin (ports
        // are not part of the engine's host patterns).
        web->SetUserScript(kTokenScriptKey, TokenScript(token, m_state->origins), m_state->hosts);
        web->SetUserScript(kNoTokenScriptKey, TokenScript(std::string(), {}), {}, m_state->hosts);
    }
    return true;
}

void CJsCallBridge::OnCall(const std::string& text) { Handle(m_state, text); }

void CJsCallBridge::Handle(const std::shared_ptr<State>& state, const std::string& text) {
    size_t bar = text.find('|');
    std::string command = text.substr(0, bar);
    std::string parameter = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    if (command == "jump_url") {
        // A page may only send the user to web addresses, never start a
        // program or open a local file.
        if (IsWebAddress(parameter)) state->options.openUri(parameter);
    } else if (command == "close") {
        if (state->closePending || !state->options.onClose) return;
        state->closePending = true;
        std::weak_ptr<State> weak = state;
        GMainContext* context = platform::RefCurrentContext();
        platform::PostToContext(context, [weak] {
            std::shared_ptr<State> alive = weak.lock();
            if (!alive) return;
            alive->closePending = false;
            std::function<void()> onClose = alive->options.onClose;
            webview::CallOwner("page close handler", onClose);
        });
        g_main_context_unref(context);
    }
}
