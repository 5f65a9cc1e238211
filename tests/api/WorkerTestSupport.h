#pragma once
// A window that records what the workers post to it, and a fixture that runs
// workers against the stand-in service with a private registry and log.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <json/value.h>

#include "api/ThreadFunc.h"
#include "core/WindowMultiThreadManager.h"
#include "support/ScopedEnv.h"
#include "support/Standin.h"
#include "support/TempDir.h"

namespace apitest {

// One call a worker posted, with its heap arguments taken back.
struct PostedCall {
    std::string handler;
    intptr_t first = 0;
    intptr_t second = 0;
    std::optional<std::wstring> text;    // a std::wstring argument
    std::optional<std::string> narrow;   // a std::string or Utf8Text argument
};

class TestWnd : public CMsgDispatch<TestWnd> {
public:
    TestWnd() { WorkerTarget<TestWnd>::Set(this); }
    ~TestWnd() override {
        RevokePosts();
        threads.TerminateAll();
        WorkerTarget<TestWnd>::Clear(this);
    }

    // Start-up.
    void OnInstallReported(intptr_t first, intptr_t second);
    void OnInstallReportFailed(intptr_t first, intptr_t second) { Failed("OnInstallReportFailed", first, second); }
    void OnVersionChecked(intptr_t first, intptr_t second);
    void OnCheckVersionFailed(intptr_t first, intptr_t second) { Failed("OnCheckVersionFailed", first, second); }
    void OnConfigLoaded(intptr_t first, intptr_t second) { Plain("OnConfigLoaded", first, second); }
    void OnConfigFailed(intptr_t first, intptr_t second) { Failed("OnConfigFailed", first, second); }
    // Account.
    void OnCodeLoginDone(intptr_t first, intptr_t second) { Plain("OnCodeLoginDone", first, second); }
    void OnCodeLoginFailed(intptr_t first, intptr_t second) { Failed("OnCodeLoginFailed", first, second); }
    void OnPasswordLoginDone(intptr_t first, intptr_t second) { Plain("OnPasswordLoginDone", first, second); }
    void OnPasswordLoginFailed(intptr_t first, intptr_t second) { Failed("OnPasswordLoginFailed", first, second); }
    void OnTokenLoginDone(intptr_t first, intptr_t second) { Plain("OnTokenLoginDone", first, second); }
    void OnTokenLoginFailed(intptr_t first, intptr_t second) { Failed("OnTokenLoginFailed", first, second); }
    void OnCodeSent(intptr_t first, intptr_t second) { Plain("OnCodeSent", first, second); }
    void OnSendCodeFailed(intptr_t first, intptr_t second) { Failed("OnSendCodeFailed", first, second); }
    void OnPasswordSet(intptr_t first, intptr_t second) { Plain("OnPasswordSet", first, second); }
    void OnSetPasswordFailed(intptr_t first, intptr_t second) { Failed("OnSetPasswordFailed", first, second); }

    CWindowMultiThreadManager threads;
    std::vector<PostedCall> calls;

private:
    void Plain(const char* name, intptr_t first, intptr_t second);
    // (0, std::wstring* or 0)
    void Failed(const char* name, intptr_t first, intptr_t second);
};

class WorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static testsupport::Standin& standin() { return testsupport::Standin::Shared(); }

    // Starts the worker on the window's thread manager and returns once every
    // worker has ended and its posts have run.
    void Run(CWindowMultiThreadManager::ThreadFunc worker, intptr_t param = 0);
    template <class Record>
    void Run(CWindowMultiThreadManager::ThreadFunc worker, Record record) {
        wnd->threads.StartThread(worker, std::make_unique<Record>(std::move(record)));
        WaitIdle();
    }
    void WaitIdle();

    // The one call posted (fails the test unless there was exactly one).
    PostedCall Only();

    // The /Box/ requests of a path, and the fields of one as (name, value).
    static Json::Value Requests(const std::string& path) { return standin().RequestsTo(path); }
    static std::vector<std::pair<std::string, std::string>> Fields(const Json::Value& request);
    // Order, signature and encoding as the service checks them.
    static void ExpectSigned(const Json::Value& request);
    static std::string Header(const Json::Value& request, const std::string& name);

    // Values of the client's registry key (nullopt when absent).
    static std::optional<std::wstring> RegValue(const wchar_t* name);
    std::string HivePath() const { return tmp / "config/quelorahub/user.reg"; }
    // The log as UTF-8.
    std::string LogText() const;

    // Makes the next call of path answer with this envelope (code 10001 and
    // a payload unless said otherwise).
    static void AnswerWith(const std::string& path, const Json::Value& envelope);

    testsupport::TempDir tmp;
    std::optional<testsupport::ScopedEnv> configHome;
    std::optional<testsupport::ScopedEnv> winePrefix;
    GMainContext* context = nullptr;
    std::unique_ptr<TestWnd> wnd;
};

} // namespace apitest
