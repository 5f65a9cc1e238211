// The account workers: the three logins, the SMS code, setting a password.
#include <sys/stat.h>

#include "WorkerTestSupport.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"

namespace apitest {
namespace {

using Field = std::pair<std::string, std::string>;
using FieldList = std::vector<Field>;

// The three logins share this path and differ in the "type" field: 1 for an SMS code, 2 for a
// password, 3 for a saved token.
const char* const kLogin = "/Box/User/login";

// Sets the stand-in's users: the first with a password, the second without.
void SetUsers(const char* password = "abc12345", const char* userName = "13800000000") {
    // Users are keyed by mobile number. The empty password of the second is what makes the service
    // refuse a password login for it with a message of its own.
    Json::Value users(Json::objectValue);
    Json::Value& first = users["13800000000"];
    first["user_id"] = "20001";
    first["username"] = userName;
    first["password"] = password;
    first["is_overseas"] = "1";
    Json::Value& second = users["13900000000"];
    second["user_id"] = "20002";
    second["username"] = "13900000000";
    second["password"] = "";
    Json::Value data(Json::objectValue);
    data["users"] = users;
    testsupport::Standin::Shared().SetData(data);
}

// The session and the saved login as a test sees them.
struct Saved {
    // Optional, so that a registry value that does not exist differs from one that is empty. The
    // defaulted comparison covers every field, which lets a test show with one check that nothing
    // changed.
    std::optional<std::wstring> token, userId, userName;
    std::string sessionUser, sessionToken, bbsToken, sessionName, overseas;
    bool first = false;
    bool operator==(const Saved&) const = default;
};

class AccountTest : public WorkerTest {
protected:
    // The values are matched to the fields of Saved by position, so both lists must keep the same
    // order. The user id comes from the registry value "token2".
    static Saved Current() {
        return Saved{RegValue(L"token"),     RegValue(L"token2"),     RegValue(L"username"),
                     g_Data.GetUserId(),     g_Data.GetToken(),       g_Data.GetBbsToken(),
                     g_Data.GetUserName(),   g_Data.GetIsOverseas(), g_Data.IsFirstLogin()};
    }
    // A login that a test can run again with its own record.
    void LoginByPassword(const wchar_t* mobile = L"13800000000", const wchar_t* password = L"abc12345") {
        // The record is read as area code, mobile number, password. The code login takes the same
        // triple with the SMS code in the last place.
        Run(&ThreadLoginByPassword<TestWnd>, StringTriple{L"86", mobile, password});
    }
};

// Follows one login through all it touches: the call posted to the window, the request the service
// received, the session in g_Data and the values saved in the registry.
TEST_F(AccountTest, LoginByCodeStoresSessionAndSavedLogin) {
    Run(&ThreadLoginByCode<TestWnd>, StringTriple{L"852", L"13800000000", L"123456"});

    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnCodeLoginDone");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);

    Json::Value request = Requests(kLogin)[0];
    ExpectSigned(request);
    FieldList fields = Fields(request);
    // An assertion that stops the test, since the indexed reads below would run past the end of a
    // shorter list. The fields are expected in alphabetical order, and "ts" is checked by name
    // because its value changes with each run.
    ASSERT_EQ(fields.size(), 6u);
    // No area code and no token field; the unused fields go empty.
    EXPECT_EQ(fields[0], Field("login_password", ""));
    EXPECT_EQ(fields[1], Field("login_token", ""));
    EXPECT_EQ(fields[2], Field("mobile", "13800000000"));
    EXPECT_EQ(fields[3], Field("mobile_code", "123456"));
    EXPECT_EQ(fields[4].first, "ts");
    EXPECT_EQ(fields[5], Field("type", "1"));
    EXPECT_EQ(request["header_problems"].size(), 0u) << request["header_problems"].toStyledString();
    // No one is signed in while this request is made, so the header carries "0" and not the id
    // that the answer brings.
    EXPECT_EQ(Header(request, "Userid"), "0");

    // The service makes up the token, so its value cannot be written here: its length is checked,
    // and later that the registry holds the same one as the session.
    const std::string token = g_Data.GetToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(g_Data.GetUserId(), "20001");
    EXPECT_EQ(g_Data.GetUserName(), "13800000000");
    EXPECT_EQ(g_Data.GetIsOverseas(), "0");
    EXPECT_EQ(g_Data.GetBbsToken().rfind("bbs-", 0), 0u);
    EXPECT_FALSE(g_Data.IsFirstLogin());
    // "token2" holds the user id.
    EXPECT_EQ(RegValue(L"token"), platform::FromUtf8(token));
    EXPECT_EQ(RegValue(L"token2"), L"20001");
    EXPECT_EQ(RegValue(L"username"), L"13800000000");

    // The hive that holds the token is the user's alone.
    struct stat st {};
    // Without the file the mode would stay zero, so the test stops here on failure. The mask drops
    // the file type bits and leaves the permissions.
    ASSERT_EQ(stat(HivePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountTest, FirstLoginIsFlaggedAndNeverCleared) {
    // The second user has no password yet: its code login is its first.
    Run(&ThreadLoginByCode<TestWnd>, StringTriple{L"86", L"13900000000", L"123456"});
    // The first number of the call tells the window whether this is a first login: 1 here, 0 for
    // an account that already has a password. Only leaves the call in the list, so it can be asked
    // twice, and the list must be cleared before the next Run.
    EXPECT_EQ(Only().handler, "OnCodeLoginDone");
    EXPECT_EQ(Only().first, 1);
    EXPECT_TRUE(g_Data.IsFirstLogin());

    // A later login that is not a first one leaves the flag set.
    wnd->calls.clear();
    // This answer is for the other user and reports 0 to the window, yet g_Data keeps the flag
    // from the login before.
    LoginByPassword();
    EXPECT_EQ(Only().handler, "OnPasswordLoginDone");
    EXPECT_EQ(Only().first, 0);
    EXPECT_TRUE(g_Data.IsFirstLogin());
}

// The password mixes capitals, spaces and a tilde, so a change of case, trimming or wrong escaping
// on the way to the service would show.
TEST_F(AccountTest, PasswordIsSentAsTyped) {
    SetUsers("Abc 12 X~");
    LoginByPassword(L"13800000000", L"Abc 12 X~");
    EXPECT_EQ(Only().handler, "OnPasswordLoginDone");
    Json::Value request = Requests(kLogin)[0];
    ExpectSigned(request);  // the signature holds it lower-cased
    // The raw body is compared because Fields returns decoded values, which would hide the
    // escaping: a space must go out as "+" and "~" as "%7E". The comparison is of the start alone
    // and ends at "ts=", where the changing time begins.
    EXPECT_EQ(request["body"].asString().rfind("login_password=Abc+12+X%7E&login_token=&mobile=13800000000&"
                                               "mobile_code=&ts=", 0),
              0u)
        << request["body"].asString();
    EXPECT_EQ(Fields(request).back(), Field("type", "2"));
    EXPECT_EQ(g_Data.GetIsOverseas(), "1");
}

// The name is held as wide text in the registry and as UTF-8 in the session, so both conversions
// are checked against the same characters.
TEST_F(AccountTest, UserNameOutsideAsciiReadsBackUnchanged) {
    SetUsers("abc12345", "张三");
    LoginByPassword();
    EXPECT_EQ(Only().handler, "OnPasswordLoginDone");
    EXPECT_EQ(RegValue(L"username"), L"张三");
    EXPECT_EQ(g_Data.GetUserName(), "张三");
}

TEST_F(AccountTest, RefusedLoginShowsTheServiceMessageAndStoresNothing) {
    SetUsers();
    struct Case {
        const char* name;
        // Both workers have the same function type, so one loop can drive them with their own
        // record, handler and message.
        CWindowMultiThreadManager::ThreadFunc worker;
        StringTriple record;
        const char* handler;
        std::wstring message;
    } cases[] = {
        {"wrong code", &ThreadLoginByCode<TestWnd>, {L"86", L"13800000000", L"654321"}, "OnCodeLoginFailed",
         L"验证码错误"},
        {"wrong password", &ThreadLoginByPassword<TestWnd>, {L"86", L"13800000000", L"abc1234"},
         "OnPasswordLoginFailed", L"密码错误"},
        {"no password yet", &ThreadLoginByPassword<TestWnd>, {L"86", L"13900000000", L"x"}, "OnPasswordLoginFailed",
         L"该账号未设置密码，请使用验证码登录"},
    };
    // Taken once, before the loop, so that something stored by one case would also fail the cases
    // after it.
    const Saved before = Current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        Run(c.worker, c.record);
        PostedCall call = Only();
        EXPECT_EQ(call.handler, c.handler);
        EXPECT_EQ(call.text, c.message);
        EXPECT_EQ(Current(), before);
    }
    // A refusal that the service explains is an ordinary answer and leaves the log empty, unlike
    // the unreadable answers in the next test, which are logged.
    EXPECT_EQ(LogText(), "");
}

// Nothing of an answer that fails half-way is kept: the saved login and the
// session stay as they were.
TEST_F(AccountTest, LoginAnswerThatCannotBeReadStoresNothing) {
    // An older login is put into the registry and the session first. Were both empty, a worker
    // that wiped them on failure would pass unnoticed.
    ASSERT_TRUE(SetRegValueA(RegRoot::CurrentUser, kClientRegKey, "token", kRegSz, "old-token"));
    ASSERT_TRUE(SetRegValueA(RegRoot::CurrentUser, kClientRegKey, "token2", kRegSz, "7"));
    ASSERT_TRUE(SetRegValueA(RegRoot::CurrentUser, kClientRegKey, "username", kRegSz, "老用户"));
    g_Data.SetUserId("7");
    g_Data.SetToken("old-token");
    g_Data.SetBbsToken("old-bbs");
    g_Data.SetUserName("老用户");
    const Saved before = Current();

    // Starts from a complete, good answer and spoils one member, so each case fails for that
    // member alone. A null value removes the member, which is how "no token" is made.
    auto login = [](Json::Value member, const char* name) {
        Json::Value data(Json::objectValue);
        data["token"] = "new-token";
        data["user_id"] = "8";
        data["username"] = "13800000000";
        data["bbs_token"] = "new-bbs";
        data["is_first"] = "1";
        if (member.isNull())
            data.removeMember(name);
        else
            data[name] = member;
        return Accepted(data);
    };
    // An envelope without a payload, for the last two cases. They set raw_data themselves, because
    // Accepted would encode whatever it is given: "***" has no Base64 characters, and four Base64
    // characters give just three bytes.
    Json::Value raw(Json::objectValue);
    raw["code"] = 10001;
    struct Case {
        const char* name;
        Json::Value envelope;
    } cases[] = {
        {"user name an array", login(Json::Value(Json::arrayValue), "username")},
        {"forum token an object", login(Json::Value(Json::objectValue), "bbs_token")},
        {"is_first an array", login(Json::Value(Json::arrayValue), "is_first")},
        {"no token", login(Json::Value(), "token")},
        {"empty user id", login("", "user_id")},
        {"payload an array", Accepted(Json::Value(Json::arrayValue))},
        {"payload not JSON", Accepted("token=new-token")},
        {"empty payload", Accepted(Json::Value())},
        {"payload not Base64", [&] { Json::Value e = raw; e["raw_data"] = "***"; return e; }()},
        {"payload too short", [&] { Json::Value e = raw; e["raw_data"] = "QUJD"; return e; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        wnd->calls.clear();
        // The log is emptied for each case, so that the check for "code" at the end of the loop
        // cannot be met by a line from an earlier case.
        testsupport::WriteFile(tmp / "log.txt", "");
        AnswerWith(kLogin, c.envelope);

        Run(&ThreadLoginByCode<TestWnd>, StringTriple{L"86", L"13800000000", L"123456"});

        PostedCall call = Only();
        EXPECT_EQ(call.handler, "OnCodeLoginFailed");
        // The window gets the same general text whichever part of the answer was bad; the details
        // go to the log, which must hold the answer's envelope.
        EXPECT_EQ(call.text, std::wstring(L"登录错误！请稍后重试"));
        EXPECT_EQ(Current(), before);
        EXPECT_NE(LogText().find("\"code\""), std::string::npos) << LogText();
    }
}

TEST_F(AccountTest, SavedLoginSignsInAgainAndRenewsTheForumToken) {
    LoginByPassword();  // opens the session whose token was saved
    const std::string saved = g_Data.GetToken();
    // Clears the session but not the registry, much as after a restart: the saved token reaches
    // the worker through its record.
    g_Data.SetUserId("");
    g_Data.SetToken("");
    g_Data.SetBbsToken("");
    wnd->calls.clear();

    Run(&ThreadLoginByToken<TestWnd>, Utf8Pair{saved, "13800000000"});

    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnTokenLoginDone");
    EXPECT_EQ(call.first, 0);
    // Index 1, because request 0 is the password login that opened the session.
    Json::Value request = Requests(kLogin)[1];
    ExpectSigned(request);
    FieldList fields = Fields(request);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], Field("login_password", ""));
    EXPECT_EQ(fields[1], Field("login_token", saved));
    EXPECT_EQ(fields[2], Field("mobile", "13800000000"));
    EXPECT_EQ(fields[3], Field("mobile_code", ""));
    EXPECT_EQ(fields[5], Field("type", "3"));
    // The saved token stands in for the user id of this call.
    EXPECT_EQ(Header(request, "Userid"), saved);

    // The renewal follows the login, with the new token, and its forum token wins.
    Json::Value renewals = Requests("/Box/User/extendToken");
    ASSERT_EQ(renewals.size(), 1u);
    ExpectSigned(renewals[0]);
    // The sequence numbers prove the order across the two paths: the renewal needs the token that
    // the login returns, so it must come later.
    EXPECT_GT(renewals[0]["seq"].asInt(), request["seq"].asInt());
    EXPECT_EQ(Fields(renewals[0])[0], Field("token", g_Data.GetToken()));
    // By now the login has put the real user id in place of the saved token.
    EXPECT_EQ(Header(renewals[0], "Userid"), "20001");
    EXPECT_EQ(g_Data.GetBbsToken().rfind("bbs-renewed-", 0), 0u) << g_Data.GetBbsToken();
    // Signing in by token replaces the token, so the registry must be given the new one for the
    // next start.
    EXPECT_NE(g_Data.GetToken(), saved);
    EXPECT_EQ(RegValue(L"token"), platform::FromUtf8(g_Data.GetToken()));
}

TEST_F(AccountTest, SavedLoginFailures) {
    // No saved token: the failure call (0, 0) and nothing asked.
    Run(&ThreadLoginByToken<TestWnd>, Utf8Pair{"", "13800000000"});
    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnTokenLoginFailed");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);
    EXPECT_EQ(Requests(kLogin).size(), 0u);
    EXPECT_EQ(g_Data.GetUserId(), "0");

    // A token the service no longer knows: its message; nothing is saved.
    wnd->calls.clear();
    Run(&ThreadLoginByToken<TestWnd>, Utf8Pair{"feedbeef", "13800000000"});
    call = Only();
    EXPECT_EQ(call.handler, "OnTokenLoginFailed");
    EXPECT_EQ(call.text, std::wstring(L"登录信息已过期，请重新登录"));
    // The token that was put in the user id for the request header is still there after the
    // refusal.
    EXPECT_EQ(g_Data.GetUserId(), "feedbeef");
    // The value was never created, which is not the same as being stored empty.
    EXPECT_EQ(RegValue(L"token"), std::nullopt);

    // A refused renewal keeps the forum token of the login.
    LoginByPassword();
    const std::string saved = g_Data.GetToken();
    wnd->calls.clear();
    Json::Value refused(Json::objectValue);
    refused["code"] = 10012;
    refused["message"] = "登录已过期";
    // Just the renewal is answered this way. The login before it still succeeds, so the worker
    // ends in OnTokenLoginDone although the renewal was refused.
    AnswerWith("/Box/User/extendToken", refused);
    Run(&ThreadLoginByToken<TestWnd>, Utf8Pair{saved, "13800000000"});
    EXPECT_EQ(Only().handler, "OnTokenLoginDone");
    EXPECT_EQ(g_Data.GetBbsToken().rfind("bbs-", 0), 0u);
    // Needed beside the prefix check, since "bbs-renewed-" starts with "bbs-" as well.
    EXPECT_EQ(g_Data.GetBbsToken().find("renewed"), std::string::npos);
    EXPECT_EQ(Requests("/Box/User/extendToken").size(), 1u);
}

TEST_F(AccountTest, SendCode) {
    // An empty area code is sent empty.
    Run(&ThreadSendCode<TestWnd>, StringTriple{L"", L"1", L"13800000000"});
    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnCodeSent");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);
    Json::Value request = Requests("/Box/User/sendCode")[0];
    ExpectSigned(request);
    FieldList fields = Fields(request);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], Field("area_code", ""));
    EXPECT_EQ(fields[1], Field("object", "13800000000"));
    EXPECT_EQ(fields[2].first, "ts");
    EXPECT_EQ(fields[3], Field("type", "1"));

    wnd->calls.clear();
    Run(&ThreadSendCode<TestWnd>, StringTriple{L"86", L"1", L"1380000abcd"});
    call = Only();
    EXPECT_EQ(call.handler, "OnSendCodeFailed");
    EXPECT_EQ(call.text, std::wstring(L"手机号格式错误"));
}

// The two workers send the same request and report to handlers of the same names, so one loop
// covers both. Each round first signs in by code, as the account has no password yet, and that
// login supplies the token that setPass sends.
TEST_F(AccountTest, SetPasswordFromEitherWindow) {
    struct Case {
        const char* name;
        CWindowMultiThreadManager::ThreadFunc worker;
        const wchar_t* password;
    } cases[] = {{"set-password window", &ThreadSetPassword<TestWnd>, L"New Pass 1"},
                 {"login window", &ThreadLoginSetPassword<TestWnd>, L"Other~Pass 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the round with a fresh service, so that the account is without a password again
        // and request 0 below belongs to this worker.
        standin().Reset();
        wnd->calls.clear();
        Run(&ThreadLoginByCode<TestWnd>, StringTriple{L"86", L"13900000000", L"123456"});
        wnd->calls.clear();

        Run(c.worker, std::wstring(c.password));

        PostedCall call = Only();
        EXPECT_EQ(call.handler, "OnPasswordSet");
        EXPECT_EQ(call.first, 0);
        EXPECT_EQ(call.second, 0);
        Json::Value request = Requests("/Box/User/setPass")[0];
        ExpectSigned(request);
        FieldList fields = Fields(request);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], Field("password", platform::ToUtf8(c.password)));
        EXPECT_EQ(fields[1], Field("token", g_Data.GetToken()));
        EXPECT_EQ(fields[2].first, "ts");

        // The service took it: the password now signs in.
        wnd->calls.clear();
        // Signing in with the same text shows that the service received the password exactly, with
        // its capitals, spaces and tilde.
        LoginByPassword(L"13900000000", c.password);
        EXPECT_EQ(Only().handler, "OnPasswordLoginDone");
    }

    // Without a session the service refuses, with its message.
    wnd->calls.clear();
    // The last round left a session open. Emptying its token is enough for the service to refuse,
    // and the failure reaches a handler of its own with the message as text.
    g_Data.SetToken("");
    Run(&ThreadLoginSetPassword<TestWnd>, std::wstring(L"x"));
    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnSetPasswordFailed");
    EXPECT_EQ(call.text, std::wstring(L"登录已失效，请重新登录"));
}

} // namespace
} // namespace apitest
