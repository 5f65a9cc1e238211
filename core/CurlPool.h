#pragma once
// The libcurl easy handles behind every CHttpClient transfer of the process.
//
// A CHttpClient still runs one transfer of its own, but the handle it runs on
// comes from here and goes back here afterwards, so what a handle learnt
// stays for the next transfer: its open connections and the CA store it
// parsed (libcurl keeps both with the handle). TLS sessions and resolved
// host names are shared by all handles through one share handle, so a new
// connection on another thread resumes the TLS session instead of a full
// handshake. Connections themselves are not put into the share handle:
// libcurl does not support one connection cache used by several threads at
// once.
//
// Trust: certificates and host names are always checked, against the
// system's CA bundle, or, when QUELORA_CA_FILE names a certificate file, that
// file plus libcurl's system CA folder (looked up certificate by certificate,
// as the curl command does with --cacert). Read by Open, or by the first Take
// when Open was never called.
#include <string>

#include <curl/curl.h>

class CurlPool {
public:
    // Reads the trust settings and makes a new share handle (what an earlier
    // Open gathered is let go, as by Close); handles given back from now on
    // are kept. Called by CHttpClient::GlobalInit.
    static void Open();
    // Frees the kept handles and the share handle; handles given back from now
    // on are freed. Called by CHttpClient::GlobalCleanup, after every transfer
    // ended.
    static void Close();

    // A handle ready for a transfer: certificate checks on, shared sessions
    // and names, no signals, no verbose output. Null when libcurl cannot make
    // one.
    static CURL* Take();
    // Gives a handle back (null is ignored); its settings are reset.
    static void Give(CURL* handle);

    // Sets the address of the next transfer. A transfer that starts on https
    // never leaves it, not even through a redirect; one that starts on http
    // may go on to https.
    static void SetUrl(CURL* handle, const std::string& url);
};
