// The page bridge without a display: what each command does, origins, the
// string literals scripts are built from, and which certificates the extra
// authority vouches for.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "webview/JsCallBridge.h"
#include "webview/WebContext.h"

namespace {

// What the bridge asked its owner to do: addresses in the order they were opened, and how often a
// close was delivered. RecordingOptions hands out callbacks that hold this object by reference, so
// it has to be declared before the bridge and outlive it.
struct Recorded {
    std::vector<std::string> opened;
    int closes = 0;
};

CJsCallBridge::Options RecordingOptions(Recorded& rec) {
    CJsCallBridge::Options options;
    options.serviceAddresses = {"https://localhost:8443/Box"};
    options.token = [] { return std::string("tok"); };
    options.onClose = [&rec] { ++rec.closes; };
    options.openUri = [&rec](const std::string& uri) { rec.opened.push_back(uri); };
    return options;
}

// Runs whatever is ready on the default main context and returns as soon as nothing is, without
// blocking. Tests call it to give the bridge its later turn; before that, a deferred callback has
// not run yet.
void Pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

TEST(JsCallBridgeTest, JumpUrlOpensOnlyWebAddresses) {
    struct Case {
        const char* call;
        const char* opened;  // nullptr: nothing opens
    } cases[] = {
        {"jump_url|http://example.com/a", "http://example.com/a"},
        {"jump_url|https://example.com/b", "https://example.com/b"},
        {"jump_url|HTTPS://Example.com/c", "HTTPS://Example.com/c"},
        // Only the first "|" splits; the rest belongs to the address.
        {"jump_url|https://example.com/?q=a|b", "https://example.com/?q=a|b"},
        {"jump_url|file:///etc/passwd", nullptr},
        {"jump_url|javascript:alert(1)", nullptr},
        {"jump_url|javascript://example.com/%0aalert(1)", nullptr},
        {"jump_url|/usr/bin/xterm", nullptr},
        {"jump_url|ftp://example.com/", nullptr},
        {"jump_url|https://", nullptr},
        {"jump_url|http:example.com", nullptr},
        {"jump_url|", nullptr},
        {"jump_url", nullptr},
        {"Jump_url|https://example.com/", nullptr},
        {"jump_url |https://example.com/", nullptr},
    };
    // A fresh recorder and bridge for each row, so an address opened by one row cannot be taken
    // for the result of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Recorded rec;
        CJsCallBridge bridge(RecordingOptions(rec));
        bridge.OnCall(c.call);
        // The pump comes before the check on purpose: an opening put off to a later turn would
        // otherwise be missed, and the rows that expect nothing would pass too early.
        Pump();
        if (c.opened) EXPECT_EQ(rec.opened, std::vector<std::string>{c.opened});
        else EXPECT_TRUE(rec.opened.empty());
        EXPECT_EQ(rec.closes, 0);
    }
}

TEST(JsCallBridgeTest, CloseReachesTheOwnerOnALaterTurnOnce) {
    Recorded rec;
    CJsCallBridge bridge(RecordingOptions(rec));
    bridge.OnCall("close");
    // Two closes queued before the loop runs are delivered as one. The count goes 0, then 1 after
    // the pump, and a close sent after that delivery counts anew and makes it 2.
    bridge.OnCall("close|with a parameter");
    EXPECT_EQ(rec.closes, 0);  // never inside the page's call
    Pump();
    EXPECT_EQ(rec.closes, 1);
    bridge.OnCall("close|again");
    Pump();
    EXPECT_EQ(rec.closes, 2);

    // A command is matched exactly: another case, a trailing space, a longer word or an empty name
    // before the bar leaves the count at 2.
    for (const char* other : {"Close", "CLOSE", "close ", "closed", "", "|close", "get_user_token", "unknown|x"}) {
        bridge.OnCall(other);
        Pump();
        EXPECT_EQ(rec.closes, 2) << other;
    }
    EXPECT_TRUE(rec.opened.empty());
}

TEST(JsCallBridgeTest, CloseAfterTheBridgeIsGoneDoesNothing) {
    Recorded rec;
    {
        CJsCallBridge bridge(RecordingOptions(rec));
        // The close is still pending when the scope ends. The bridge has to drop it as it goes, or
        // the pump below would call into a destroyed object.
        bridge.OnCall("close");
    }
    Pump();
    EXPECT_EQ(rec.closes, 0);
}

TEST(JsCallBridgeTest, OwnerThatThrowsNeverUnwindsThroughTheMainLoop) {
    int closes = 0;
    CJsCallBridge::Options options;
    // The callback is reached from GLib's C main loop, and a C++ exception must not cross those
    // frames. The second close shows that the first throw did not leave the bridge stuck with a
    // close still marked as pending.
    options.onClose = [&closes] {
        ++closes;
        throw std::runtime_error("owner failed");
    };
    CJsCallBridge bridge(options);
    bridge.OnCall("close");
    Pump();
    bridge.OnCall("close");
    Pump();
    EXPECT_EQ(closes, 2);
}

TEST(JsCallBridgeTest, OriginsAsPagesReportThem) {
    struct Case {
        const char* address;
        const char* origin;
    } cases[] = {
        {"https://localhost:8443/Box/x?y=1", "https://localhost:8443"},
        {"https://LocalHost:8443", "https://localhost:8443"},
        {"https://api.example.com:443/", "https://api.example.com"},
        {"http://example.com:80/a", "http://example.com"},
        {"http://example.com:8080", "http://example.com:8080"},
        {"https://127.0.0.1:4880/", "https://127.0.0.1:4880"},
        {"https://[::1]:9000/", "https://[::1]:9000"},
        {"file:///tmp/page.html", ""},
        {"localhost:8443", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CJsCallBridge::OriginOf(c.address), c.origin) << c.address;
}

TEST(JsStringLiteralTest, IsPlainAsciiWithEveryRiskyCharacterEscaped) {
    struct Case {
        // A std::string and not a char pointer, because one row holds a NUL in the middle; its
        // length of 6 counts "nul", the NUL, the newline and 0x7f.
        std::string text;
        const char* literal;
    } cases[] = {
        {"plain text 123", "\"plain text 123\""},
        {"\"'\\", "\"\\u0022\\u0027\\u005c\""},
        {"</script>&", "\"\\u003c/script\\u003e\\u0026\""},
        {std::string("nul\0\n\x7f", 6), "\"nul\\u0000\\u000a\\u007f\""},
        {"\xc3\xa9\xe4\xb8\xad", "\"\\u00e9\\u4e2d\""},
        {"\xe2\x80\xa8", "\"\\u2028\""},
        {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
        // Bytes that are not UTF-8 become the replacement character.
        {"a\xff" "b\xe4\xbb", "\"a\\ufffdb\\ufffd\\ufffd\""},
    };
    // Characters beyond U+FFFF come out as a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
    // gives d83d and de00. In the last row the cut-off sequence e4 bb becomes two replacement
    // characters, one for each byte.
    for (const Case& c : cases) EXPECT_EQ(webview::JsStringLiteral(c.text), c.literal) << c.text;
}

TEST(ExtraCaTest, VouchesOnlyForItsOwnCertificatesAndNames) {
    const std::string certs = std::string(QUELORA_SOURCE_DIR) + "/tools/standin/certs/";
    GError* error = nullptr;
    GTlsCertificate* server = g_tls_certificate_new_from_file((certs + "server.pem").c_str(), &error);
    ASSERT_NE(server, nullptr) << (error ? error->message : "");
    struct Case {
        const char* host;
        std::string ca;
        bool trusted;
    } cases[] = {
        {"localhost", certs + "ca.pem", true},
        {"127.0.0.1", certs + "ca.pem", true},
        {"example.com", certs + "ca.pem", false},
        {"127.0.0.2", certs + "ca.pem", false},
        {"localhost", certs + "wrong-ca.pem", false},
        {"localhost", "", false},
        {"localhost", certs + "missing.pem", false},
        {"", certs + "ca.pem", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webview::CertificateIssuedBy(server, c.host, c.ca), c.trusted) << c.host << " " << c.ca;
    g_object_unref(server);
}

} // namespace
