/*
 * Creates the one engine context the program's web views share, decides whether a certificate the
 * engine refused may be accepted after all, and quotes text for use in scripts. SharedWebContext
 * stores the context and the path of the extra authority in a process-wide state.
 * AcceptCertificateOfExtraCa reads both from there, so it returns false until the context exists.
 */
#include "webview/WebContext.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "platform/KnownFolders.h"
#include "webview/EngineLibrary.h"

namespace webview {

namespace {

struct EngineState {
    WebKitWebContext* context = nullptr;
    std::string caFile;
    // host and certificate (PEM) pairs already accepted
    std::set<std::pair<std::string, std::string>> accepted;
};

EngineState& State() {
    static EngineState state;
    return state;
}

// The property read hands over a newly allocated string, hence the g_free. A certificate without
// PEM text gives an empty string.
std::string PemOf(GTlsCertificate* cert) {
    gchar* pem = nullptr;
    g_object_get(cert, "certificate-pem", &pem, nullptr);
    std::string text = pem ? pem : "";
    g_free(pem);
    return text;
}

} // namespace

std::string EngineDataFolder() { return platform::KnownFolders::DataHome() + "/queloraplay/webkit"; }

// Only success is remembered: while the context is null, each call tries the engine library again.
WebKitWebContext* SharedWebContext() {
    EngineState& engine = State();
    if (engine.context) return engine.context;
    const EngineLibrary* library = Engine();
    if (!library) return nullptr;
    const char* ca = std::getenv("QUELORA_CA_FILE");
    engine.caFile = ca ? ca : "";

    std::string folder = EngineDataFolder();
    std::string cache = folder + "/cache";
    // Cookies hold the user's sessions on the service's pages: only the user
    // may read them.
    g_mkdir_with_parents(folder.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    WebKitWebsiteDataManager* data = library->webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    std::string cookies = folder + "/cookies.sqlite";
    // WebKit keeps cookies in memory only unless a file is set here, and sessions would end with
    // the program.
    library->webkit_cookie_manager_set_persistent_storage(library->webkit_website_data_manager_get_cookie_manager(data),
                                                          cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    engine.context = library->webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so this one can go.
    g_object_unref(data);
    return engine.context;
}

bool CertificateIssuedBy(GTlsCertificate* cert, const std::string& host, const std::string& caFile) {
    if (!cert || host.empty() || caFile.empty()) return false;
    GTlsCertificate* ca = g_tls_certificate_new_from_file(caFile.c_str(), nullptr);
    if (!ca) return false;
    // The port plays no part in the name check.
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
    // Signature, dates and host name are checked in one call, each problem setting a flag. Only a
    // result with no flag at all counts as issued.
    GTlsCertificateFlags problems = g_tls_certificate_verify(cert, identity, ca);
    g_object_unref(identity);
    g_object_unref(ca);
    return problems == 0;
}

bool AcceptCertificateOfExtraCa(const std::string& failingUri, GTlsCertificate* cert) {
    EngineState& engine = State();
    if (!engine.context || !cert) return false;
    GUri* uri = g_uri_parse(failingUri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    // An address in brackets is checked and accepted without them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!CertificateIssuedBy(cert, host, engine.caFile)) return false;
    // The insert fails for a pair already in the set, which stops an endless cycle of refusal,
    // acceptance and reload. A renewed certificate has other PEM text and gets its own chance.
    if (!engine.accepted.insert({host, PemOf(cert)}).second) return false;
    Engine()->webkit_web_context_allow_tls_certificate_for_host(engine.context, cert, host.c_str());
    return true;
}

std::string JsStringLiteral(const std::string& utf8) {
    std::string out = "\"";
    auto escape = [&out](unsigned unit) {
        char buf[8];
        g_snprintf(buf, sizeof buf, "\\u%04x", unit);
        out += buf;
    };
    auto codePoint = [&escape](unsigned cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            escape(0xD800 + (cp >> 10));
            escape(0xDC00 + (cp & 0x3FF));
        } else {
            escape(cp);
        }
    };
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            // Quotes, backslashes and angle brackets are escaped too, so the
            // literal can sit in any script or markup.
            if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '\'' || c == '&')
                escape(c);
            else
                out += static_cast<char>(c);
            ++p;
            continue;
        }
        gunichar cp = g_utf8_get_char_validated(p, end - p);
        // The two values mean an invalid and a cut-off sequence. Only one byte is skipped, so
        // reading picks up again at the next valid character; a text ending in the bytes E2 82
        // gives two U+FFFD.
        if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) {
            escape(0xFFFD);
            ++p;
            continue;
        }
        codePoint(cp);
        p = g_utf8_next_char(p);
    }
    out += '"';
    return out;
}

} // namespace webview
