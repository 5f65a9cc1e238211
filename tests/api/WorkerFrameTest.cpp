// The shared worker frame: reading the envelope, the failure tail, the one
// fallback try, and what a worker whose window goes away does.
#include <chrono>
#include <map>
#include <thread>

#include "WorkerTestSupport.h"
#include "core/Globals.h"
#include "core/HttpClient.h"

namespace apitest {
namespace {

const char* const kSendCode = "/Box/User/sendCode";

StringTriple CodeRequest() { return StringTriple{L"86", L"1", L"13800000000"}; }

Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value v(Json::objectValue);
    for (const auto& [name, value] : members) v[name] = value;
    return v;
}

TEST_F(WorkerTest, EnvelopeIsReadOnceAndEveryRunPostsOneCall) {
    Json::Value array(Json::arrayValue);
    array.append(10001);
    struct Case {
        const char* name;
        const char* kind;
        Json::Value fault;
        const char* handler;
        std::wstring text;  // the failure text
        std::string logged;  // what the tail logs ("" for nothing)
    } cases[] = {
        // `code` that is not a number reads as 0: refused, with its message.
        {"code as text", "envelope", Object({{"code", "10001"}, {"message", "代码是文字"}}), "OnSendCodeFailed",
         L"代码是文字", ""},
        {"code as array", "envelope", Object({{"code", array}, {"message", "m"}}), "OnSendCodeFailed", L"m", ""},
        // A session code only refuses here; signing out is not this worker's.
        {"session code, empty message", "envelope", Object({{"code", 10013}, {"message", ""}}),
         "OnSendCodeFailed", L"", ""},
        // Success does not depend on a payload this worker never reads.
        {"payload not Base64", "envelope", Object({{"code", 10001}, {"raw_data", "%%%"}}), "OnCodeSent", L"", ""},
        {"message as array", "envelope", Object({{"code", 10002}, {"message", array}}), "OnSendCodeFailed",
         L"网络错误，发送失败", "\"message\""},
        {"not JSON", "nonjson", Object({{"body", "<html>网关错误</html>"}}), "OnSendCodeFailed",
         L"网络错误，发送失败", "<html>网关错误</html>"},
        {"JSON but no object", "status", Object({{"status", 200}, {"body", "[10001]"}}), "OnSendCodeFailed",
         L"网络错误，发送失败", "[10001]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        wnd->calls.clear();
        testsupport::WriteFile(tmp / "log.txt", "");
        standin().InjectFault(kSendCode, c.kind, c.fault);

        Run(&ThreadSendCode<TestWnd>, CodeRequest());

        PostedCall call = Only();
        EXPECT_EQ(call.handler, c.handler);
        EXPECT_EQ(call.first, 0);
        if (call.handler == "OnCodeSent") {
            EXPECT_EQ(call.second, 0);
        } else {
            ASSERT_TRUE(call.text.has_value());
            EXPECT_EQ(*call.text, c.text);
        }
        std::string log = LogText();
        if (!c.logged.empty())
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        EXPECT_EQ(Requests(kSendCode).size(), 1u);
    }
}

// The only test that waits out the pause before the fallback try: its cases
// run at once, each on its own path.
TEST_F(WorkerTest, FailedFirstTryIsRepeatedOnceOnTheFallback) {
    auto fail = [](const char* path, const char* port, int status, const char* body) {
        standin().InjectFault(path, "status", Object({{"port", port}, {"status", status}, {"body", body}}));
    };
    fail("/Box/User/sendCode", "primary", 500, "first-sendcode");
    fail("/Box/User/sendCode", "fallback", 502, "last-sendcode");
    standin().InjectFault("/Box/Version/checkVersion", "empty", Object({{"port", "primary"}}));
    fail("/Box/User/login", "primary", 301, "first-login");
    fail("/Box/User/setPass", "primary", 500, "first-setpass");
    fail("/Box/User/setPass", "fallback", 500, "last-setpass");

    wnd->threads.StartThread(&ThreadSendCode<TestWnd>, std::make_unique<StringTriple>(CodeRequest()));
    wnd->threads.StartThread(&ThreadCheckVersion<TestWnd>, 0);
    wnd->threads.StartThread(&ThreadLoginByCode<TestWnd>,
                             std::make_unique<StringTriple>(StringTriple{L"86", L"13800000000", L"123456"}));
    wnd->threads.StartThread(&ThreadLoginSetPassword<TestWnd>, std::make_unique<std::wstring>(L"new pass"));
    WaitIdle();

    std::map<std::string, PostedCall> byHandler;
    for (const auto& c : wnd->calls) byHandler[c.handler] = c;
    ASSERT_EQ(wnd->calls.size(), 4u);
    EXPECT_EQ(byHandler["OnSendCodeFailed"].text, std::wstring(L"网络错误，发送失败"));
    EXPECT_EQ(byHandler.count("OnVersionChecked"), 1u);
    EXPECT_EQ(byHandler.count("OnCodeLoginDone"), 1u);
    EXPECT_EQ(byHandler["OnSetPasswordFailed"].text, std::wstring(L"密码设置失败！请稍后重试"));

    for (const char* path : {"/Box/User/sendCode", "/Box/Version/checkVersion", "/Box/User/login",
                             "/Box/User/setPass"}) {
        SCOPED_TRACE(path);
        Json::Value requests = Requests(path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["port"].asString(), "primary");
        EXPECT_EQ(requests[1]["port"].asString(), "fallback");
        // The same body, so the same ts and signature.
        EXPECT_EQ(requests[0]["body"], requests[1]["body"]);
    }

    // The first answer is logged before the fallback try, except by the login
    // and set-password workers; the tail logs the last answer.
    std::string log = LogText();
    ASSERT_NE(log.find("first-sendcode"), std::string::npos) << log;
    EXPECT_GT(log.find("last-sendcode"), log.find("first-sendcode")) << log;
    // The entries name the workers' one source, whichever file holds them.
    const size_t tail = log.find("]last-setpass");
    ASSERT_NE(tail, std::string::npos) << log;
    EXPECT_NE(log.rfind("[.\\ThreadFunc ", tail), std::string::npos) << log;
    EXPECT_EQ(log.find("ThreadFuncAccount"), std::string::npos) << log;
    EXPECT_EQ(log.find("first-login"), std::string::npos) << log;
    EXPECT_EQ(log.find("first-setpass"), std::string::npos) << log;
    EXPECT_NE(log.find("last-setpass"), std::string::npos) << log;
}

// What the failure says: the network's failure in place of the worker's text
// (that would name a wrong cause), an HTTP error below it; the login
// window's one line keeps the first line only.
TEST_F(WorkerTest, AFailureSaysWhetherTheNetworkOrTheServiceFailed) {
    const std::wstring network = L"网络连接失败，请检查网络后重试\n";
    struct Case {
        int curlCode;
        long status;
        const char* address;
        std::wstring text;
        std::wstring oneLine;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, 0, "https://127.0.0.1:9/Box/Game/getGamesPluginsList",
         network + L"无法连接服务器 127.0.0.1:9（连接被拒绝或无法到达）", L"网络连接失败，请检查网络后重试"},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "https://api.example.invalid/Box/Game/getGamesPluginsList",
         network + L"无法连接服务器 api.example.invalid（域名无法解析）", L"网络连接失败，请检查网络后重试"},
        {CURLE_OPERATION_TIMEDOUT, 0, "https://203.0.113.10:4880/Box/Game/getGamesPluginsList",
         network + L"无法连接服务器 203.0.113.10:4880（连接超时）", L"网络连接失败，请检查网络后重试"},
        {CURLE_OK, 500, "https://localhost:1/x", L"插件列表获取失败！\n服务器返回 HTTP 500，请稍后重试",
         L"插件列表获取失败！"},
        // Answered, but unreadable; a certificate that fails is no network failure either.
        {CURLE_OK, 200, "https://localhost:1/x", L"插件列表获取失败！", L"插件列表获取失败！"},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "https://localhost:1/x", L"插件列表获取失败！", L"插件列表获取失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curlCode);
        threadfunc::Reply reply = threadfunc::ReadReply("answer");
        reply.sent = SendResult{c.status, c.curlCode, c.address};
        threadfunc::FailureCall call = threadfunc::FailureTail(reply, L"插件列表获取失败！", THREADFUNC_HERE);
        ASSERT_TRUE(call.text);
        EXPECT_EQ(*call.text, c.text);
        EXPECT_EQ(threadfunc::IsNetworkFailure(*call.text), c.curlCode != CURLE_OK && c.status == 0 &&
                                                              c.curlCode != CURLE_PEER_FAILED_VERIFICATION);
        call = threadfunc::OneLineFailureTail(reply, L"插件列表获取失败！", THREADFUNC_HERE);
        EXPECT_EQ(*call.text, c.oneLine);
    }
}

TEST_F(WorkerTest, WorkerOfAWindowThatGoesAwayPostsNothing) {
    // Stopped while it waits for its fallback try.
    standin().InjectFault(kSendCode, "status", Object({{"status", 500}, {"count", -1}}));
    wnd->threads.StartThread(&ThreadSendCode<TestWnd>, std::make_unique<StringTriple>(CodeRequest()));
    while (Requests(kSendCode).size() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wnd->threads.TerminateAll();
    WaitIdle();
    EXPECT_TRUE(wnd->calls.empty());
    EXPECT_EQ(Requests(kSendCode).size(), 1u);
    EXPECT_EQ(LogText(), "");
}

TEST_F(WorkerTest, PostWithoutARegisteredWindowIsDropped) {
    WorkerTarget<TestWnd>::Clear(wnd.get());
    standin().InjectFault(kSendCode, "nonjson");
    Run(&ThreadSendCode<TestWnd>, CodeRequest());  // its failure text is freed, not leaked
    EXPECT_TRUE(wnd->calls.empty());
    WorkerTarget<TestWnd>::Set(wnd.get());
}

} // namespace
} // namespace apitest
