#include "WorkerTestSupport.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

namespace apitest {

void TestWnd::OnInstallReported(Arg<Utf8Text> first, intptr_t second) {
    PostedCall call = TakeCall<Utf8Text, void>("OnInstallReported", std::move(first), second);
    if (auto* channel = call.First<Utf8Text>()) call.narrow = channel->text;
    calls.push_back(call);
}




Json::Value Accepted(const Json::Value& data) {
    Json::Value e(Json::objectValue);
    e["code"] = 10001;
    e["message"] = "成功";
    e["data"] = data;
    return e;
}

// Sends the payload as the given raw text. The data member is removed, not left null, so the
// envelope holds raw_data alone.
Json::Value RawData(const char* raw) {
    Json::Value e = Accepted(Json::Value());
    e.removeMember("data");
    e["raw_data"] = raw;
    return e;
}

Json::Value Refused(int code, const char* message) {
    Json::Value e(Json::objectValue);
    e["code"] = code;
    e["message"] = message;
    return e;
}

void WorkerTest::SetUp() {
    standin().Reset();
    // Both variables point into the test's temporary folder, which keeps the user's own settings
    // out of the run.
    configHome.emplace("XDG_CONFIG_HOME", tmp / "config");
    winePrefix.emplace("WINEPREFIX", tmp / "no-prefix");
    g_Log.SetLogFile(platform::FromUtf8(tmp / "log.txt"), 1024);

    g_Data.SetUserId("");
    g_Data.SetToken("");
    g_Data.SetBbsToken("");
    g_Data.SetUserName("");
    g_Data.SetIsOverseas("");
    g_Data.SetFirstLogin(false);
    g_Data.SetChannel(L"0");
    for (auto set : {&CData::SetServiceUrl, &CData::SetBbsUrl, &CData::SetPaymentProtocolUrl,
                     &CData::SetMySvrButtonText})
        (g_Data.*set)(L"");

    // The window's queue wakes this thread's own context, as a window's
    // wakes the UI thread.
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
    wnd = std::make_unique<TestWnd>();
}

void WorkerTest::TearDown() {
    // The window goes while its context still exists. What is left in the queue is then run before
    // the context is popped and released.
    wnd.reset();
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_Log.SetLogFile(L"", 1024);
    g_Data.SetUserId("");
    g_Data.SetToken("");
    g_Data.SetChannel(L"0");
}

// StartThread returns 0 on failure. The assertion then leaves only this function, so the test
// itself goes on.
void WorkerTest::Run(CWindowMultiThreadManager::ThreadFunc worker, intptr_t param) {
    ASSERT_NE(wnd->threads.StartThread(worker, param), 0u);
    WaitIdle();
}

void WorkerTest::WaitIdle() {
    // Generous: a call that falls back waits 3 s before its second try.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (wnd->threads.RunningCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(wnd->threads.RunningCount(), 0u) << "a worker did not end";
    // Each worker posted before it ended; run what it posted.
    while (g_main_context_iteration(context, FALSE)) {
    }
}

// With several calls the first is returned, with none an empty one, so the caller's checks fail
// without reading past the list.
PostedCall WorkerTest::Only() {
    if (wnd->calls.size() != 1) {
        ADD_FAILURE() << wnd->calls.size() << " calls posted, not one";
        for (const auto& c : wnd->calls) ADD_FAILURE() << "posted: " << c.handler;
    }
    return wnd->calls.empty() ? PostedCall{} : wnd->calls.front();
}

// A list of pairs keeps the order of the fields and any repeated name, which a map would lose.
std::vector<std::pair<std::string, std::string>> WorkerTest::Fields(const Json::Value& request) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : request["fields"]) fields.emplace_back(f[0].asString(), f[1].asString());
    return fields;
}

void WorkerTest::ExpectSigned(const Json::Value& request) {
    EXPECT_TRUE(request["order_ok"].asBool()) << request["body"].asString();
    EXPECT_TRUE(request["sign_ok"].asBool()) << request["body"].asString();
    EXPECT_TRUE(request["encoding_ok"].asBool()) << request["body"].asString();
    // Equal positions rule out a second signature. With none at all both searches give npos, so
    // its presence is left to the flags above.
    EXPECT_EQ(request["body"].asString().find("&sign="), request["body"].asString().rfind("&sign="));
}

std::string WorkerTest::Header(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (h[0].asString() == name) return h[1].asString();
    // A marker instead of "", so that a missing header differs from an empty one.
    return "<absent>";
}

std::optional<std::wstring> WorkerTest::RegValue(const wchar_t* name) {
    std::wstring value;
    if (!GetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, value)) return std::nullopt;
    return value;
}

// Reads the log as 16-bit units and returns UTF-8. A file that cannot be read counts as an empty
// log, and an odd last byte is dropped: 5 bytes give 2 units.
std::string WorkerTest::LogText() const {
    std::string bytes;
    try {
        bytes = testsupport::ReadFile(tmp / "log.txt");
    } catch (...) {
        return {};
    }
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return platform::ToUtf8(std::wstring(units.begin(), units.end()));
}

void WorkerTest::AnswerWith(const std::string& path, const Json::Value& envelope) {
    standin().InjectFault(path, "envelope", envelope);
}

void CatalogueTest::SetUp() {
    WorkerTest::SetUp();
    // Signing in must follow the base set-up, which clears the user and the token.
    SignIn("20001");
    m_savedAppPath = g_AppPath;
    g_AppPath = platform::FromUtf8(tmp / "app/");
    std::filesystem::create_directories(CacheDir());
}

void CatalogueTest::TearDown() {
    // The base tear-down destroys the window first, so the path changes back only once the window
    // is gone.
    WorkerTest::TearDown();
    g_AppPath = m_savedAppPath;
}

void CatalogueTest::SignIn(const std::string& userId) {
    token = standin().CreateSession(userId);
    g_Data.SetUserId(userId);
    g_Data.SetToken(token);
}

size_t CatalogueTest::PictureRequests() {
    size_t n = 0;
    for (const auto& r : standin().Requests()) {
        std::string path = r["path"].asString();
        // rfind with position 0 tests for a prefix: "/files/a.png" counts, "/Box/files/a.png" does
        // not.
        if (path.rfind("/files/", 0) == 0 || path.rfind("/gen/", 0) == 0) ++n;
    }
    return n;
}

} // namespace apitest
