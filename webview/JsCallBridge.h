#pragma once
// The page bridge of the service's pages: a page calls JsCall("command") or
// JsCall("command|parameter") (split at the first "|"; commands compared
// exactly):
//   "get_user_token"  answers the login token at once, but only to pages of
//                     the service's own origins; any other page gets "";
//   "jump_url"        opens the parameter in the default browser when it is
//                     an http or https address, and nothing else;
//   "close"           asks the owner to close, on a later turn of the main
//                     loop (the page's call returns first).
// Anything else is ignored; every command but the token answers undefined.
// The owner hands over the service's origins, the token and what closing
// means; the bridge never reads program state by itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWebUI;

class CJsCallBridge {
public:
    struct Options {
        // The service's own pages: addresses ("https://host:port/..." or
        // just the origin); their origins alone get the token.
        std::vector<std::string> serviceAddresses;
        // The current login token ("" before a login).
        std::function<std::string()> token;
        // Closing the page's window.
        std::function<void()> onClose;
        // Opens a web address; the desktop's default browser when not set.
        std::function<void(const std::string& uri)> openUri;
    };

    explicit CJsCallBridge(Options options);
    ~CJsCallBridge();
    CJsCallBridge(const CJsCallBridge&) = delete;
    CJsCallBridge& operator=(const CJsCallBridge&) = delete;

    // Binds JsCall into the pages the control loads from now on, with the
    // token as it is now, replacing what another bridge bound there; call it
    // again to hand later pages a new token. The pages' calls go to onCall
    // when one is given (an owner that takes them first hands them on to
    // OnCall), else straight to OnCall; none arrives once the bridge is gone.
    // False when the control has no view.
    bool Attach(CWebUI* web, std::function<void(const std::string& text)> onCall = {});

    // What a page's call does with the text it passed (token requests are
    // answered in the page itself and do nothing here).
    void OnCall(const std::string& text);

    // The origin of a web address as pages report theirs
    // ("https://host" or "https://host:port", default ports left out, host in
    // lower case); empty for anything but an http or https address.
    static std::string OriginOf(const std::string& address);
    // True for an http or https address with a host.
    static bool IsWebAddress(const std::string& uri);
    // Hands the address to the desktop's default browser.
    static void OpenInDefaultBrowser(const std::string& uri);

    // The scripts that define JsCall's answers in a page (exposed for tests).
    static std::string TokenScript(const std::string& token, const std::vector<std::string>& origins);

private:
    struct State;
    static void Handle(const std::shared_ptr<State>& state, const std::string& text);
    std::shared_ptr<State> m_state;
};
