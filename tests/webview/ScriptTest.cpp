// The script that answers JsCall in a page, run in the browser engine's own
// script engine (under Xvfb; skipped without a display) against a stand-in
// window whose document has a chosen origin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "uikit/Window.h"
#include "webview/JsCallBridge.h"
#include "webview/WebContext.h"
#include "webview/WebUI.h"

namespace {

// One web view serves the whole suite purely as a script engine. Page() wraps each run in a
// function with its own window object, so no state passes from one test to the next.
class TokenScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a display the pointer stays null, which SetUp() reads as the sign to skip each
        // test.
        if (!uikit::HasDisplay()) return;
        s_web = new CWebUI;
        webkit_web_view_load_html(s_web->GetWebView(), "<html></html>", "https://localhost/");
    }
    static void TearDownTestSuite() {
        delete s_web;
        s_web = nullptr;
    }
    void SetUp() override {
        if (!s_web) GTEST_SKIP() << "no display";
    }

    // Runs the token script in a window of that origin, then the calls;
    // answers the calls' results and what reached the bound JsCall, as JSON.
    static std::string Page(const std::string& origin, const std::string& token, const std::vector<std::string>& origins,
                            const std::string& calls) {
        // The local "window" hides the page's real one, so the token script sees the chosen origin
        // and wraps the recording JsCall. JsCall is read from it only after the script has run;
        // read earlier, it would be the bare recorder and answer 'bound'. The map(String) turns
        // undefined into text, since JSON.stringify would write it as null in an array.
        std::string code = "(function () {\n"
                           "  var posted = [];\n"
                           "  var window = { location: { origin: " + webview::JsStringLiteral(origin) + " },\n"
                           "                 JsCall: function (s) { posted.push(s); return 'bound'; } };\n" +
                           CJsCallBridge::TokenScript(token, origins) +
                           "  var JsCall = window.JsCall;\n"
                           "  return JSON.stringify({ answers: [" + calls + "].map(String), posted: posted });\n"
                           "})()";
        return Eval(code);
    }

    // Makes the asynchronous evaluation look synchronous: it starts the script, then turns the
    // main loop until the callback has set done. Failures come back as text, so a broken script
    // shows up in the caller's comparison with its message.
    static std::string Eval(const std::string& code) {
        struct Result {
            bool done = false;
            std::string value;
        } result;
        webkit_web_view_evaluate_javascript(
            s_web->GetWebView(), code.c_str(), static_cast<gssize>(code.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* res, gpointer data) {
                // The callback is a plain C function pointer and can capture nothing, so the
                // result travels through the user data pointer.
                auto* r = static_cast<Result*>(data);
                GError* error = nullptr;
                // A script that throws gives a null value and sets the error; on success the value
                // is ours and needs the unref below.
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
                if (v) {
                    char* s = jsc_value_to_string(v);
                    r->value = s ? s : "";
                    g_free(s);
                    g_object_unref(v);
                } else {
                    r->value = std::string("error: ") + (error ? error->message : "?");
                    g_clear_error(&error);
                }
                r->done = true;
            },
            &result);
        // The clock counts microseconds. The loop sleeps a millisecond only when nothing was
        // ready, which leaves the engine's processes time to work without spinning.
        gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!result.done && g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        return result.done ? result.value : "timed out";
    }

    static inline CWebUI* s_web = nullptr;
};

TEST_F(TokenScriptTest, TokenOnlyForTheServiceOrigins) {
    const std::vector<std::string> origins = {"https://localhost:8443", "https://api.example.com"};
    struct Case {
        const char* origin;
        bool gets;
    } cases[] = {
        {"https://localhost:8443", true},
        {"https://api.example.com", true},
        {"https://localhost:8444", false},
        {"http://localhost:8443", false},
        {"https://127.0.0.1:8443", false},
        {"https://api.example.com.evil.test", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        // A refused page gets an empty string and not undefined. For an allowed origin the
        // expected text is {"answers":["tok-1","tok-1"],"posted":[]}, so a parameter after the bar
        // changes nothing.
        std::string t = c.gets ? "tok-1" : "";
        // Answered in the page; nothing is posted for the token.
        EXPECT_EQ(Page(c.origin, "tok-1", origins, "JsCall('get_user_token'), JsCall('get_user_token|whatever')"),
                  R"({"answers":[")" + t + R"(",")" + t + R"("],"posted":[]})")
            << c.origin;
    }
    // Without service origins nobody gets it.
    EXPECT_EQ(Page("https://localhost:8443", "tok-1", {}, "JsCall('get_user_token')"),
              R"({"answers":[""],"posted":[]})");
}

TEST_F(TokenScriptTest, OtherCommandsGoToTheProgramAndAnswerUndefined) {
    // The recorder returns 'bound', yet the page sees undefined: the wrapper drops that result.
    // The number 42 is posted as the string "42", and the token command in capitals is passed on
    // like any unknown command.
    EXPECT_EQ(Page("https://localhost:8443", "tok", {"https://localhost:8443"},
                   "JsCall('GET_USER_TOKEN'), JsCall('jump_url|https://example.com/'), JsCall('close'), JsCall(42)"),
              R"({"answers":["undefined","undefined","undefined","undefined"],)"
              R"("posted":["GET_USER_TOKEN","jump_url|https://example.com/","close","42"]})");
}

TEST_F(TokenScriptTest, AnyTokenTextArrivesUnchanged) {
    const std::string tokens[] = {
        "abc123",
        "quote\" apostrophe' back\\slash",
        "line\nbreak\r\ttab",
        "</script><script>alert(1)</script>",
        "\xe4\xbb\xa4\xe7\x89\x8c \xf0\x9f\x98\x80",  // Chinese and an emoji
        "sep\xe2\x80\xa8" "arators\xe2\x80\xa9",
    };
    // encodeURIComponent leaves no quote, backslash or non-ASCII character in the answer, so the
    // value can be cut out between a fixed head and tail without a JSON parser. A newline, for
    // example, travels as %0A.
    for (const std::string& token : tokens) {
        std::string answer = Page("https://localhost:8443", token, {"https://localhost:8443"},
                                  "encodeURIComponent(JsCall('get_user_token'))");
        const std::string head = R"({"answers":[")", tail = R"("],"posted":[]})";
        // Checks that the answer starts with the head. Together with the length check it keeps the
        // substr below from running on an error text such as "timed out".
        ASSERT_EQ(answer.rfind(head, 0), 0u) << answer;
        ASSERT_GE(answer.size(), head.size() + tail.size());
        std::string encoded = answer.substr(head.size(), answer.size() - head.size() - tail.size());
        char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
        // Unescaping gives null for a malformed sequence, which "(bad)" turns into an ordinary
        // mismatch.
        EXPECT_EQ(std::string(decoded ? decoded : "(bad)"), token);
        g_free(decoded);
    }
}

} // namespace
