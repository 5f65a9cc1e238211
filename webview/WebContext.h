#pragma once
// The browser engine's context that every web control of the program shares:
// its data (cookies, cache, local storage) lives in the per-user data folder,
// and pages of a server whose certificate the extra certificate authority of
// QUELORA_CA_FILE issued are trusted like any other.
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GTlsCertificate GTlsCertificate;

namespace webview {

// Made on first use (GTK must be started), which is when the engine starts;
// lives until the program ends. QUELORA_CA_FILE is read then, once. nullptr
// when the engine cannot be loaded.
WebKitWebContext* SharedWebContext();

// Where the engine keeps its data: $XDG_DATA_HOME/queloraplay/webkit.
std::string EngineDataFolder();

// True when the certificate authority in caFile (PEM) issued cert, cert is
// valid now and names host (a name or an IP address). False for an empty or
// unreadable caFile.
bool CertificateIssuedBy(GTlsCertificate* cert, const std::string& host, const std::string& caFile);

// Called when a page failed with certificate errors: when the extra authority
// issued cert for the page's host, the engine is told to accept it for that
// host and true is returned (load the page again). A certificate accepted once
// that fails again stays failed.
bool AcceptCertificateOfExtraCa(const std::string& failingUri, GTlsCertificate* cert);

// A JavaScript string literal (with its quotes) of UTF-8 text, written in
// plain ASCII, so that any text can go into a script safely. Bytes that are
// not UTF-8 become U+FFFD.
std::string JsStringLiteral(const std::string& utf8);

} // namespace webview
