// Signing in and out as a person does: by text-message code, by password and
// by the saved login; refused attempts; the day's limit of codes; an answer
// that fails half-way; the sign-out with its confirmation.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include <sys/stat.h>

#include "e2e/ClientHarness.h"
#include "e2e/E2eSteps.h"
#include "platform/Registry.h"
#include "support/FakeBus.h"
#include "support/FakeTrayWatcher.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

class E2eLogin : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
        // The install was reported by an earlier run.
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\n");
    }

    std::string StartToLogin() {
        EXPECT_TRUE(client.Start());
        auto login = client.WaitForWindows(2);
        EXPECT_TRUE(login) << "the login window over the main window";
        return login.value_or("");
    }
    void ClickOn(const std::string& window, const char* control) {
        client.Click(window, ControlCentre("login.xml", control));
    }
    void TypeInto(const std::string& window, const char* control, const std::string& text) {
        ClickOn(window, control);
        client.Type(text);
    }
    size_t Calls(const char* path) { return ClientHarness::Service().RequestsTo(path).size(); }
    // The login answers as they came back (their type field and status code).
    std::vector<std::string> LoginTypes() {
        std::vector<std::string> types;
        for (const auto& r : ClientHarness::Service().RequestsTo("/Box/User/login"))
            for (const auto& f : r["fields"])
                if (f[0].asString() == "type") types.push_back(f[1].asString());
        return types;
    }
    // Every call as the service saw it: fields in ascending order, a valid
    // signature, values encoded as the scheme encodes them, and the header
    // block. The saved-token login alone carries the saved token in its
    // Userid line, which is no number.
    void ExpectEveryCallWellFormed() {
        for (const auto& r : ClientHarness::Service().Requests()) {
            const std::string path = r["path"].asString();
            if (path.rfind("/Box/", 0) != 0) continue;
            SCOPED_TRACE(path + " #" + r["seq"].asString());
            EXPECT_TRUE(r["order_ok"].asBool());
            EXPECT_TRUE(r["sign_ok"].asBool());
            EXPECT_TRUE(r["encoding_ok"].asBool());
            bool savedTokenLogin = false;
            std::vector<std::string> names;
            for (const auto& f : r["fields"]) {
                names.push_back(f[0].asString());
                if (f[0].asString() == "type" && f[1].asString() == "3") savedTokenLogin = true;
            }
            if (path == "/Box/User/login") {
                EXPECT_EQ(names, (std::vector<std::string>{"login_password", "login_token", "mobile", "mobile_code",
                                                           "ts", "type"}));
            }
            Json::Value problems = r["header_problems"];
            if (savedTokenLogin && problems.size() == 1 && problems[0].asString() == "Userid not a number")
                continue;
            EXPECT_EQ(problems.size(), 0u) << problems.toStyledString();
        }
    }
    bool HiveHas(const char* value) { return client.Hive().find(std::string("\"") + value + "\"=") != std::string::npos; }

    // Waits until the login window is gone (signed in) or the time-out.
    bool SignedIn() { return client.WaitForWindows(1).has_value(); }
    // The login window stays after a refused attempt.
    bool StillAtLogin(size_t loginCalls) {
        return ClientHarness::Until([&] { return LoginTypes().size() == loginCalls; }) &&
               ClientHarness::Until([&] { return client.Windows().size() == 2; }, 2s);
    }

    // A desktop with a tray (a status-notifier watcher with a host) for the
    // clients started from now on.
    void GiveTheDesktopATray() {
        bus.emplace();
        ASSERT_TRUE(bus->Running());
        tray.emplace(bus->Address(), /*hostRegistered=*/true);
        ASSERT_TRUE(tray->Ready());
        client.SetEnv("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    }

    // Before the client: it ends before its desktop goes.
    std::optional<testsupport::PrivateBus> bus;
    std::optional<testsupport::FakeTrayWatcher> tray;
    ClientHarness client;
};

} // namespace

TEST_F(E2eLogin, ByCodeThenBySavedLoginThenSignedOutWithConfirmation) {
    std::string login = StartToLogin();
    ClickOn(login, "go_verify_btn");
    TypeInto(login, "mobile_code_1", "13800000000");
    ClickOn(login, "send_verify_btn");
    ASSERT_TRUE(ClientHarness::Until([&] { return Calls("/Box/User/sendCode") == 1; }));
    TypeInto(login, "verify_code", "123456");
    client.Screenshot("login-by-code");
    ClickOn(login, "login_btn");
    ASSERT_TRUE(SignedIn());
    client.Screenshot("signed-in");
    EXPECT_EQ(LoginTypes(), std::vector<std::string>{"1"});

    // The saved login, readable by its user only.
    EXPECT_TRUE(HiveHas("token"));
    EXPECT_TRUE(HiveHas("token2"));
    EXPECT_TRUE(HiveHas("username"));
    struct stat st {};
    ASSERT_EQ(::stat(client.RegistryHive().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next start signs in with it, without showing the login window.
    client.Stop();
    GiveTheDesktopATray();
    const size_t categoryLists = Calls("/Box/Game/getGamesCategory");
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(ClientHarness::Until([&] { return LoginTypes().size() == 2; }));
    const auto shown = client.WaitForWindows(1);
    ASSERT_TRUE(shown);
    client.Settled(*shown);
    EXPECT_EQ(client.Windows().size(), 1u);
    EXPECT_EQ(LoginTypes(), (std::vector<std::string>{"1", "3"}));

    // Closed to the tray, the window comes back when the program is started again.
    auto hidden = client.WaitForWindows(1);
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(client.ClickUntil(*hidden, kMainClose, [&] { return client.Windows().empty(); }));
    ASSERT_TRUE(client.Start());
    EXPECT_EQ(client.WaitExit(kStepTimeout), 0);
    EXPECT_TRUE(client.WaitForWindows(1)) << "the first client's window shows again";
    EXPECT_TRUE(client.Running(0));

    // Signing out asks first, forgets the saved login and asks for a login again.
    // The home page has filled first: its wait window over the main window
    // would take the clicks.
    auto main = client.WaitForWindows(1);
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitForHomePage(client, *main, categoryLists));
    client.Click(*main, kUserButton);
    client.Click(*main, kMenuLogout);
    auto confirm = client.WaitForWindows(2);
    ASSERT_TRUE(confirm);
    client.Screenshot("logout-confirmation");
    client.Click(*confirm, ControlCentre("logout.xml", "ok_logout"));
    ASSERT_TRUE(client.WaitGone(*confirm));
    ASSERT_TRUE(ClientHarness::Until([&] { return !HiveHas("token"); }));
    EXPECT_FALSE(HiveHas("token2"));
    EXPECT_TRUE(HiveHas("username"));
    auto again = client.WaitForWindows(2);
    ASSERT_TRUE(again) << "the login window again";
    client.Screenshot("login-after-sign-out");
    ClickOn(*again, "close_btn");
    EXPECT_EQ(client.WaitExit(kStepTimeout, 0), 0);
    ExpectEveryCallWellFormed();
}

TEST_F(E2eLogin, RefusedAndHalfReadAttemptsStoreNothingUntilTheRightPassword) {
    std::string login = StartToLogin();
    // A wrong password: the service's refusal, the window stays.
    TypeInto(login, "mobile_code_0", "13800000000");
    TypeInto(login, "pwd_code_0", "wrong-password");
    ClickOn(login, "login_btn");
    ASSERT_TRUE(StillAtLogin(1));
    client.Screenshot("wrong-password");

    // A wrong code on the code page.
    ClickOn(login, "go_verify_btn");
    TypeInto(login, "verify_code", "000000");
    ClickOn(login, "login_btn");
    ASSERT_TRUE(StillAtLogin(2));
    client.Screenshot("wrong-code");
    EXPECT_FALSE(HiveHas("token"));

    // An accepted answer that cannot be read to its end stores nothing.
    Json::Value fault;
    fault["code"] = 10001;
    fault["message"] = "成功";
    fault["data"]["token"] = "half-read-token";
    fault["data"]["user_id"]["not"] = "text";
    fault["data"]["username"] = "13800000000";
    ClientHarness::Service().InjectFault("/Box/User/login", "envelope", fault);
    ClickOn(login, "go_pwd_btn");
    ClickOn(login, "login_btn");
    ASSERT_TRUE(StillAtLogin(3));
    EXPECT_FALSE(HiveHas("token"));
    EXPECT_EQ(client.Hive().find("half-read-token"), std::string::npos);

    // The right password signs in.
    ClickOn(login, "pwd_code_0");
    client.Key("ctrl+a");
    client.Type("abc12345");
    ClickOn(login, "login_btn");
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(LoginTypes(), (std::vector<std::string>{"2", "1", "2", "2"}));
    EXPECT_TRUE(HiveHas("token"));
    ExpectEveryCallWellFormed();
}

TEST_F(E2eLogin, TheSixthCodeOfADayIsRefusedWithoutAsking) {
    // Five codes counted today already.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    platform::Registry registry(client.RegistryHive().substr(0, client.RegistryHive().rfind('/')), "");
    ASSERT_TRUE(registry.SetValue(platform::RegistryRoot::CurrentUser, L"Software\\quelorahub", L"send_date",
                                  platform::RegistryValue::FromText(std::to_wstring(today))));
    ASSERT_TRUE(registry.SetValue(platform::RegistryRoot::CurrentUser, L"Software\\quelorahub", L"send_count",
                                  platform::RegistryValue::FromText(L"5")));

    std::string login = StartToLogin();
    ClickOn(login, "go_verify_btn");
    TypeInto(login, "mobile_code_1", "13800000000");
    ClickOn(login, "send_verify_btn");
    client.Settled(login);
    client.Screenshot("sixth-code");
    EXPECT_EQ(Calls("/Box/User/sendCode"), 0u);
    EXPECT_EQ(client.Windows().size(), 2u);
}
