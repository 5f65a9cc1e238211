// The login window against the stand-in service: the three ways in, the
// set-password page of a first login, the messages of the message line, the
// send-code button's countdown and the day's limit of codes, the Enter key,
// the close codes; and, under Xvfb, the saved login that never shows the
// window and the fields of a real window.
#include <ctime>

#include "AccountDialogTest.h"
#include "ui/LoginWnd.h"
#include "ui/MainWnd.h"
#include "uikit/Container.h"

namespace uitest {
namespace {

using Login = Opened<CLoginWnd>;

// The same path text picks the requests to count and names the endpoint that a fault is injected
// into, so it has to match what the window requests.
const char* const kLoginPath = "/Box/User/login";
const char* const kSendCodePath = "/Box/User/sendCode";

// The day as digits in year, month, day order: 5 March 2024 gives 2024 * 10000 + 3 * 100 + 5 =
// 20240305. The additions are needed because tm_year counts from 1900 and tm_mon from 0.
std::wstring DateText(int daysFromToday) {
    // The shift is made on the seconds, before the split into fields, so -1 on the first of a
    // month lands in the month before without any calendar arithmetic here.
    std::time_t t = std::time(nullptr) + daysFromToday * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    return std::to_wstring((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
}

// 0 is the password page, 1 the text-message code page and 2 the set-password page of a first
// login. The cast is unchecked, so "child_page" must exist and be a tab layout.
int Page(Login& w) { return static_cast<CTabLayoutUI*>(w.Find(L"child_page"))->GetCurSel(); }

// The checks here look at two places that a login fills: the session in g_Data and the saved login
// in the registry. A test that opens several windows must think of both, because what one window
// saves decides how the next one begins.
class LoginWndTest : public AccountDialogTest {
protected:
    // A window that has begun the way the saved login says.
    std::unique_ptr<Login> OpenLogin() {
        // Registry values a test depends on must be set before this call. With a token stored, the
        // automatic login has already started when this returns and the button reads 正在登录...;
        // without one the window waits for input.
        auto w = std::make_unique<Login>();
        w->Open();
        return w;
    }
    void WaitClosed(Login& w) { WaitFor([&] { return w.IsClosed(); }); }
    // A signed-in session as a test sees it.
    void ExpectSignedIn(const std::string& userId) {
        // The test does not know the token's text in advance, so it checks the length and then
        // that session and registry hold the same one. The value "token2" holds the user id, not a
        // second token.
        EXPECT_EQ(g_Data.GetUserId(), userId);
        EXPECT_EQ(g_Data.GetToken().size(), 32u);
        EXPECT_EQ(RegValue(L"token"), platform::FromUtf8(g_Data.GetToken()));
        EXPECT_EQ(RegValue(L"token2"), platform::FromUtf8(userId));
    }
    // A fresh start: no session and no saved login.
    void StartSignedOut() {
        standin().Reset();
        ClearSession();
        for (const char* name : {"token", "token2", "username"})
            DeleteRegValueA(RegRoot::CurrentUser, kClientRegKey, name);
    }
    // Signed out means the user id "0", not an empty one, together with an empty token. "username"
    // is deliberately outside this check, which covers just the session and the two token values.
    void ExpectNothingStored() {
        EXPECT_EQ(g_Data.GetUserId(), "0");
        EXPECT_EQ(g_Data.GetToken(), "");
        EXPECT_FALSE(RegValue(L"token"));
        EXPECT_FALSE(RegValue(L"token2"));
    }
};

TEST_F(LoginWndTest, WithoutASavedLoginTheWindowWaitsForTheUser) {
    // The token is what starts the automatic login. A number on its own merely fills the fields of
    // both pages, and the window stays on the password page without a request.
    SetReg(L"username", L"13800000000");  // a number but no token
    auto w = OpenLogin();
    EXPECT_EQ(w->Text(L"mobile_code_0"), L"13800000000");
    EXPECT_EQ(w->Text(L"mobile_code_1"), L"13800000000");
    EXPECT_EQ(w->Text(L"login_btn"), L"登录");
    EXPECT_TRUE(w->Enabled(L"login_btn"));
    EXPECT_EQ(w->PaintManager().GetFocus(), w->Find(L"mobile_code_0"));
    EXPECT_EQ(Page(*w), 0);
    EXPECT_EQ(Calls(kLoginPath), 0u);
    w->Shot("login-password-page");
}

TEST_F(LoginWndTest, EachWayInClosesWithOneAndStoresTheSession) {
    struct Case {
        const char* what;
        std::function<void(Login&)> act;
    } cases[] = {
        {"password",
         [](Login& w) {
             w.Type(L"mobile_code_0", L"13800000000");
             w.Type(L"pwd_code_0", L"abc12345");
             w.ClickOn(L"login_btn");
             // The busy state is checked right after the click, before anything waits for the
             // answer; once the answer has been handled the window is closed.
             EXPECT_EQ(w.Text(L"login_btn"), L"正在登录...");
             EXPECT_FALSE(w.Enabled(L"login_btn"));
         }},
        {"text-message code of an account with a password",
         [](Login& w) {
             w.ClickOn(L"go_verify_btn");
             w.Type(L"mobile_code_1", L"13800000000");
             w.Type(L"verify_code", L"123456");
             w.ClickOn(L"login_btn");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves a working saved login behind, so each case has to begin from
        // nothing.
        StartSignedOut();
        auto w = OpenLogin();
        c.act(*w);
        WaitClosed(*w);
        EXPECT_EQ(w->GetCloseCode(), 1);
        ExpectSignedIn("20001");
    }

    // The saved login of the last one signs in again by itself, unseen.
    ClearSession();
    // ClearSession empties the session but leaves the registry alone, so this window finds the
    // token saved by the text-message login and uses it without a click.
    auto again = OpenLogin();
    EXPECT_EQ(again->Text(L"login_btn"), L"正在登录...");
    EXPECT_FALSE(again->Enabled(L"login_btn"));
    WaitClosed(*again);
    EXPECT_EQ(again->GetCloseCode(), 1);
    ExpectSignedIn("20001");
    // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
    // the rest of the forum token open.
    EXPECT_EQ(g_Data.GetBbsToken().rfind("bbs-renewed-", 0), 0u) << "the forum token is renewed";
    // Two, although three windows signed in: the reset before the second case dropped the first
    // request. Index 0 is the login by code and index 1 the saved login, which is told apart by
    // type=3.
    Json::Value logins = standin().RequestsTo(kLoginPath);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_NE(logins[1]["body"].asString().find("type=3"), std::string::npos);
}

TEST_F(LoginWndTest, SignedInUserMakesTheMainWindowLoadItsHomeLists) {
    // The main window's queue wakes a context of its own here, so what the
    // login posts to it stays queued for the test to see.
    GMainContext* mainContext = g_main_context_new();
    // The context must be the thread's default while the main window is constructed, as that is
    // when its queue picks the context to wake. It is popped straight afterwards so that the login
    // window runs on the usual one.
    g_main_context_push_thread_default(mainContext);
    auto main = std::make_unique<CMainWnd>();
    g_main_context_pop_thread_default(mainContext);

    auto w = OpenLogin();
    w->Type(L"mobile_code_0", L"13800000000");
    w->Type(L"pwd_code_0", L"abc12345");
    w->ClickOn(L"login_btn");
    WaitClosed(*w);
    // The post is still waiting because WaitClosed does not run mainContext. Had the main window
    // been built on the default context, the call could have run already and the count would be 0.
    EXPECT_EQ(main->PendingCount(), 1u);
    // The one call is the home lists' load: run, it asks for them all.
    while (g_main_context_iteration(mainContext, FALSE)) {
    }
    for (const char* path : {"/Box/Slide/getSlides", "/Box/Game/getGamesCategory", "/Box/Game/ownerGamesCategory",
                             "/Box/Game/getSoftwaresList"}) {
        SCOPED_TRACE(path);
        // Running the queued call only starts the loads, so the requests are awaited. Exactly one
        // per path is expected; a second load of the same list would show as 2.
        WaitFor([&] { return standin().RequestsTo(path).size() == 1; });
    }

    // The order matters: the window goes first, then whatever its end left in the context is
    // dispatched, and the test's reference to the context is dropped last.
    main.reset();
    while (g_main_context_iteration(mainContext, FALSE)) {
    }
    g_main_context_unref(mainContext);
}

TEST_F(LoginWndTest, RefusedLoginShowsTheServicesMessageForFiveSeconds) {
    struct Case {
        const char* what;
        std::function<void(Login&)> act;
        const wchar_t* message;
    } cases[] = {
        {"wrong password",
         [](Login& w) {
             w.Type(L"mobile_code_0", L"13800000000");
             w.Type(L"pwd_code_0", L"wrong");
             w.ClickOn(L"login_btn");
         },
         L"密码错误"},
        {"wrong code",
         [](Login& w) {
             w.ClickOn(L"go_verify_btn");
             w.Type(L"mobile_code_1", L"13800000000");
             w.Type(L"verify_code", L"000000");
             w.ClickOn(L"login_btn");
         },
         L"验证码错误"},
    };
    // No fresh start is needed between these cases, since a refused login saves nothing and the
    // second window therefore waits for the user like the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = OpenLogin();
        c.act(*w);
        WaitFor([&] { return !w->Message().empty(); });
        EXPECT_EQ(w->Message(), c.message);
        EXPECT_EQ(w->Text(L"login_btn"), L"登录");
        EXPECT_TRUE(w->Enabled(L"login_btn"));
        EXPECT_FALSE(w->IsClosed());
        ExpectNothingStored();
        // The kit's 5-second timer clears the line.
        EXPECT_TRUE(w->HasTimer(L"msg_lab", CDialogFrame::kMsgTimerId));
        // The timer is stepped by hand, so the test does not wait five seconds. One step both
        // empties the line and removes the timer.
        w->Tick(L"msg_lab", CDialogFrame::kMsgTimerId);
        EXPECT_EQ(w->Message(), L"");
        EXPECT_FALSE(w->HasTimer(L"msg_lab", CDialogFrame::kMsgTimerId));
    }
}

TEST_F(LoginWndTest, LoginAnswerThatCannotBeReadWholeStoresNothing) {
    Json::Value noUserId(Json::objectValue);
    noUserId["token"] = "0123456789abcdef0123456789abcdef";
    noUserId["username"] = "13800000000";
    noUserId["user_id"] = Json::Value(Json::arrayValue);  // not a text: reading it fails
    Json::Value envelope(Json::objectValue);
    envelope["code"] = 10001;
    envelope["message"] = "成功";
    envelope["data"] = noUserId;
    // The envelope reports success and carries a well-formed token, yet the user id cannot be
    // read. The answer has to be taken whole or not at all: storing the token before reading the
    // id would leave half a session, which ExpectNothingStored would catch.
    standin().InjectFault(kLoginPath, "envelope", envelope);

    auto w = OpenLogin();
    w->Type(L"mobile_code_0", L"13800000000");
    w->Type(L"pwd_code_0", L"abc12345");
    w->ClickOn(L"login_btn");
    WaitFor([&] { return !w->Message().empty(); });
    EXPECT_EQ(w->Message(), L"登录错误！请稍后重试");
    EXPECT_FALSE(w->IsClosed());
    ExpectNothingStored();
}

TEST_F(LoginWndTest, EmptyFieldsAreRefusedWithoutARequest) {
    struct Case {
        int page;
        const wchar_t* mobile;
        const wchar_t* secret;
        const wchar_t* message;
    } cases[] = {
        {0, L"", L"abc12345", L"手机号为空，请输入手机号"},
        {0, L"13800000000", L"", L"密码为空，请输入密码"},
        {1, L"", L"123456", L"手机号为空，请输入手机号"},
        {1, L"13800000000", L"", L"验证码为空，请输入验证码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " " << platform::ToUtf8(c.message));
        auto w = OpenLogin();
        if (c.page == 1) w->ClickOn(L"go_verify_btn");
        // The page decides which pair of fields is filled, because each page has its own number
        // field and its own secret field while both share "login_btn".
        w->Type(c.page == 0 ? L"mobile_code_0" : L"mobile_code_1", c.mobile);
        w->Type(c.page == 0 ? L"pwd_code_0" : L"verify_code", c.secret);
        w->ClickOn(L"login_btn");
        EXPECT_EQ(w->Message(), c.message);
        EXPECT_EQ(w->Text(L"login_btn"), L"登录");
        EXPECT_TRUE(w->Enabled(L"login_btn"));
    }
    // A request sent by mistake would arrive a little later, so the loop runs for a moment before
    // the count of zero is trusted to mean anything.
    uitest::Pump(50);
    EXPECT_EQ(Calls(kLoginPath), 0u);
}

TEST_F(LoginWndTest, FirstLoginByCodeOffersThePasswordPage) {
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"mobile_code_1", L"13900000000");  // no password yet
    w->Type(L"verify_code", L"123456");
    w->ClickOn(L"login_btn");
    // A correct code for an account without a password does not close the window but turns to page
    // 2, where the same button now submits the new password.
    WaitFor([&] { return Page(*w) == 2; });
    EXPECT_FALSE(w->IsClosed()) << "the window stays for the new password";
    EXPECT_EQ(w->Text(L"login_btn"), L"提交");
    EXPECT_TRUE(w->Enabled(L"login_btn"));
    // The session is already stored at this point, before any password is chosen. That is why
    // skipping the password page can still count as a successful login.
    ExpectSignedIn("20002");

    // The two fields must hold the same text; nothing is sent until they do.
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> refused[] = {
        {L"", L"", L"密码不能为空"},
        {L"secret1", L"", L"密码不能为空"},
        {L"secret1", L"secret2", L"两次输入的密码不一致"},
        {L"secret1", L"secret1 ", L"两次输入的密码不一致"},
    };
    // One window serves all the rows, since a refusal leaves it on the page. The last row differs
    // only by a trailing space: the texts are compared as typed, without trimming.
    for (const auto& [first, second, message] : refused) {
        w->Type(L"pwd1_code", first);
        w->Type(L"pwd2_code", second);
        w->ClickOn(L"login_btn");
        EXPECT_EQ(w->Message(), message);
    }
    EXPECT_EQ(Calls("/Box/User/setPass"), 0u);
    w->Shot("login-set-password-page");

    // Spaces inside a password are accepted; what counts is that both fields agree.
    w->Type(L"pwd1_code", L"New Pass 1");
    w->Type(L"pwd2_code", L"New Pass 1");
    w->ClickOn(L"login_btn");
    EXPECT_EQ(w->Text(L"login_btn"), L"正在提交...");
    EXPECT_FALSE(w->Enabled(L"login_btn"));
    WaitClosed(*w);
    EXPECT_EQ(w->GetCloseCode(), 1);
    // Once the password is set, a registry value named after the user id is written as "1". A
    // refused password must not leave this mark, which another test checks.
    EXPECT_EQ(RegValue(L"20002"), L"1");
    EXPECT_EQ(Calls("/Box/User/setPass"), 1u);
}

TEST_F(LoginWndTest, PasswordPageEndsWithOneWhenSkippedAndZeroWhenClosed) {
    // Each pair deduces to a wide-character pointer and an int, which gives the list the single
    // element type it needs.
    for (auto [button, code] : {std::pair{L"go_close_btn", 1}, std::pair{L"close_btn", 0}}) {
        // The first round leaves a session and a saved login, and the second needs the account to
        // be without both, so everything is put back before each window.
        StartSignedOut();
        auto w = OpenLogin();
        w->ClickOn(L"go_verify_btn");
        w->Type(L"mobile_code_1", L"13900000000");
        w->Type(L"verify_code", L"123456");
        w->ClickOn(L"login_btn");
        WaitFor([&] { return Page(*w) == 2; });
        w->ClickOn(button);
        EXPECT_TRUE(w->IsClosed());
        // Both buttons leave from the same signed-in state, and only the code tells them apart:
        // skipping gives 1, the outcome of a login, while closing gives 0.
        EXPECT_EQ(w->GetCloseCode(), code);
    }
}

TEST_F(LoginWndTest, RefusedNewPasswordIsShownAndTheButtonComesBack) {
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"mobile_code_1", L"13900000000");
    w->Type(L"verify_code", L"123456");
    w->ClickOn(L"login_btn");
    WaitFor([&] { return Page(*w) == 2; });
    // The fault is set only after page 2 is reached and names the password path alone, so the
    // login before it succeeds normally.
    standin().InjectFault("/Box/User/setPass", "nonjson");
    w->Type(L"pwd1_code", L"secret");
    w->Type(L"pwd2_code", L"secret");
    w->ClickOn(L"login_btn");
    WaitFor([&] { return !w->Message().empty(); });
    EXPECT_EQ(w->Message(), L"密码设置失败！请稍后重试");
    EXPECT_EQ(w->Text(L"login_btn"), L"提交");
    EXPECT_TRUE(w->Enabled(L"login_btn"));
    EXPECT_FALSE(w->IsClosed());
    EXPECT_FALSE(RegValue(L"20002"));
}

TEST_F(LoginWndTest, FailedSavedLoginAsksTheUserWhateverTheServiceSaid) {
    // The text has the form of a token but the service never issued it, so the automatic login
    // starts and is then refused.
    SetReg(L"token", L"0123456789abcdef0123456789abcdef");  // no session of the service
    SetReg(L"username", L"13800000000");
    auto w = OpenLogin();
    WaitFor([&] { return !w->Message().empty(); });
    EXPECT_EQ(w->Message(), L"用户信息过期，请重新登录！");
    EXPECT_EQ(w->Text(L"login_btn"), L"登录");
    EXPECT_TRUE(w->Enabled(L"login_btn"));
    EXPECT_FALSE(w->IsClosed());
    // A refusal does not delete the token, so a later window would find it and try it again.
    EXPECT_EQ(RegValue(L"token"), L"0123456789abcdef0123456789abcdef") << "the saved login stays";
}

TEST_F(LoginWndTest, SendCodeChecksItsFieldsFirst) {
    struct Case {
        const wchar_t* area;
        const wchar_t* mobile;
        const wchar_t* message;
    } cases[] = {
        {L"8 6", L"13800000000", L"手机区号请勿使用特殊字符"},
        {L"+86", L"13800000000", L"手机区号请勿使用特殊字符"},
        {L"86", L"", L"手机号不能为空!"},
        {L"86", L"138-0000", L"账号请勿使用特殊字符"},
        {L"86", L"１３８", L"账号请勿使用特殊字符"},  // full-width digits are not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.message));
        auto w = OpenLogin();
        w->ClickOn(L"go_verify_btn");
        w->Type(L"area_code_1", c.area);
        w->Type(L"mobile_code_1", c.mobile);
        w->ClickOn(L"send_verify_btn");
        EXPECT_EQ(w->Message(), c.message);
        // A click refused by these checks must not start the countdown, otherwise the user would
        // have to wait a minute to correct a typing error.
        EXPECT_TRUE(w->Enabled(L"send_verify_btn"));
        EXPECT_EQ(w->Text(L"send_verify_btn"), L"获取验证码");
    }
    uitest::Pump(50);
    EXPECT_EQ(Calls(kSendCodePath), 0u);
}

TEST_F(LoginWndTest, SentCodeIsCountedAndTheButtonCountsDownSixtyTicks) {
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"area_code_1", L"");  // an empty area code passes
    w->Type(L"mobile_code_1", L"13800000000");
    w->ClickOn(L"send_verify_btn");
    // The countdown starts with the click, not with the answer: the button is disabled and shows
    // the full 60 before the service has replied.
    EXPECT_FALSE(w->Enabled(L"send_verify_btn"));
    EXPECT_EQ(w->Text(L"send_verify_btn"), L"60s");
    EXPECT_TRUE(w->HasTimer(L"send_verify_btn", CLoginWnd::kCountdownTimerId));
    WaitFor([&] { return !w->Message().empty(); });
    EXPECT_EQ(w->Message(), L"发送成功!");
    EXPECT_EQ(RegValue(L"send_date"), DateText(0));
    EXPECT_EQ(RegValue(L"send_count"), L"1");
    Json::Value sent = standin().RequestsTo(kSendCodePath)[0];
    // An empty area code is sent as an empty parameter rather than left out.
    EXPECT_NE(sent["body"].asString().find("area_code=&object=13800000000&ts="), std::string::npos);
    w->Shot("login-code-page-countdown");

    // The kit's real timer may have ticked while the answer was awaited.
    const int left = std::stoi(w->Text(L"send_verify_btn"));
    // The count is read from the button instead of assumed. If two real ticks have passed it shows
    // 58s; the loop then makes 57 steps and ends on 1s.
    ASSERT_GE(left, 1);
    ASSERT_LE(left, 60);
    for (int i = 1; i < left; ++i) w->Tick(L"send_verify_btn", CLoginWnd::kCountdownTimerId);
    EXPECT_EQ(w->Text(L"send_verify_btn"), L"1s");
    EXPECT_FALSE(w->Enabled(L"send_verify_btn"));
    w->Tick(L"send_verify_btn", 4196);  // another timer's id is not a step
    EXPECT_EQ(w->Text(L"send_verify_btn"), L"1s");
    // The step from 1 ends the countdown: the button never shows 0s, but gets its text back, is
    // enabled and loses its timer.
    w->Tick(L"send_verify_btn", CLoginWnd::kCountdownTimerId);
    EXPECT_EQ(w->Text(L"send_verify_btn"), L"获取验证码");
    EXPECT_TRUE(w->Enabled(L"send_verify_btn"));
    EXPECT_FALSE(w->HasTimer(L"send_verify_btn", CLoginWnd::kCountdownTimerId));
}

TEST_F(LoginWndTest, RefusedCodeIsNotCountedButTheCountdownGoesOn) {
    standin().InjectFault(kSendCodePath, "nonjson");
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"mobile_code_1", L"13800000000");
    w->ClickOn(L"send_verify_btn");
    WaitFor([&] { return !w->Message().empty(); });
    // The count of the day is written only for an accepted code, while the wait applies to any
    // attempt that was sent, so the two results are checked separately.
    EXPECT_EQ(w->Message(), L"网络错误，发送失败");
    EXPECT_FALSE(RegValue(L"send_count"));
    EXPECT_FALSE(w->Enabled(L"send_verify_btn"));
    EXPECT_TRUE(w->HasTimer(L"send_verify_btn", CLoginWnd::kCountdownTimerId));
}

TEST_F(LoginWndTest, SixthCodeOfADayIsRefusedWithoutARequest) {
    SetReg(L"send_date", DateText(0));
    // Four codes are already counted, so the limit of five is met by one accepted code and the
    // next click is the one refused.
    SetReg(L"send_count", L"4");
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"mobile_code_1", L"13800000000");
    w->ClickOn(L"send_verify_btn");  // the fifth: allowed
    WaitFor([&] { return w->Message() == L"发送成功!"; });
    EXPECT_EQ(RegValue(L"send_count"), L"5");

    // Sixty steps are enough to end the countdown even if the real timer has taken none off. The
    // button has to be enabled again, or the next click would not reach the limit check.
    for (int i = 0; i < CLoginWnd::kCountdownTicks; ++i) w->Tick(L"send_verify_btn", CLoginWnd::kCountdownTimerId);
    w->ClickOn(L"send_verify_btn");  // the sixth
    EXPECT_EQ(w->Message(), L"当前日发送验证码次数已超限!");
    EXPECT_TRUE(w->Enabled(L"send_verify_btn"));
    uitest::Pump(50);
    EXPECT_EQ(Calls(kSendCodePath), 1u);
}

TEST_F(LoginWndTest, DailyCounterFollowsTheStoredDate) {
    struct Case {
        const char* what;
        std::optional<std::wstring> date, count;
        bool limited;
        std::wstring countAfter;  // after one more accepted code
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, L"1"},
        {"four today", DateText(0), L"4", false, L"5"},
        {"five today", DateText(0), L"5", true, L"5"},
        {"five yesterday", DateText(-1), L"5", false, L"1"},
        {"five on a later date (clock turned back)", DateText(1), L"5", true, L"5"},
        {"two on a later date", DateText(1), L"2", false, L"3"},
        {"unreadable values", L"20x", L"many", false, L"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRegValueA(RegRoot::CurrentUser, kClientRegKey, "send_date");
        DeleteRegValueA(RegRoot::CurrentUser, kClientRegKey, "send_count");
        if (c.date) SetReg(L"send_date", *c.date);
        if (c.count) SetReg(L"send_count", *c.count);
        // The limit holds for five codes under today's date or a later one. An earlier date makes
        // the count void, and values that cannot be read count as nothing sent.
        EXPECT_EQ(IsSmsCodeLimitReached(), c.limited);
        const std::optional<std::wstring> dateBefore = RegValue(L"send_date");
        // Counting when the limit is reached changes neither value. Otherwise the date becomes
        // today: two codes under tomorrow's date give 3 under today's, and five under yesterday's
        // give 1.
        CountSmsCodeSent();
        EXPECT_EQ(RegValue(L"send_count"), c.countAfter);
        EXPECT_EQ(RegValue(L"send_date"), c.limited ? dateBefore : DateText(0));
    }
}

TEST_F(LoginWndTest, SwitchingPagesCarriesTheNumberAndClearsTheMessage) {
    auto w = OpenLogin();
    w->Type(L"mobile_code_0", L"13800000000");
    w->Type(L"mobile_code_1", L"13911111111");
    w->ShowMsg(L"旧消息");
    // The number of the page being left wins, even over a different one already typed on the other
    // page; going back works the same way in the other direction.
    w->ClickOn(L"go_verify_btn");
    EXPECT_EQ(Page(*w), 1);
    EXPECT_EQ(w->Text(L"mobile_code_1"), L"13800000000") << "copied over the other number";
    EXPECT_EQ(w->Message(), L"");
    w->Type(L"mobile_code_1", L"13922222222");
    w->ClickOn(L"go_pwd_btn");
    EXPECT_EQ(Page(*w), 0);
    EXPECT_EQ(w->Text(L"mobile_code_0"), L"13922222222");
}

TEST_F(LoginWndTest, EnterInAFieldIsTheLoginButton) {
    auto w = OpenLogin();
    w->ClickOn(L"go_verify_btn");
    w->Type(L"mobile_code_1", L"13800000000");
    w->Type(L"verify_code", L"123456");

    // Not a field, or another key: the kit has it.
    w->Focus(L"send_verify_btn");
    // False hands the key on to the kit, true means the window has used it. The text of the login
    // button afterwards shows that none of the three unused keys began a login.
    EXPECT_FALSE(w->OnKeyDown(VK_RETURN, 0));
    w->PaintManager().SetFocus(nullptr);
    EXPECT_FALSE(w->OnKeyDown(VK_RETURN, 0));
    w->Focus(L"verify_code");
    EXPECT_FALSE(w->OnKeyDown('A', 0));
    EXPECT_EQ(w->Text(L"login_btn"), L"登录");

    EXPECT_TRUE(w->OnKeyDown(VK_RETURN, 0));
    EXPECT_EQ(w->Text(L"login_btn"), L"正在登录...");
    // A second Enter while the request runs starts no second one.
    EXPECT_TRUE(w->OnKeyDown(VK_RETURN, 0));
    WaitClosed(*w);
    EXPECT_EQ(w->GetCloseCode(), 1);
    // The second Enter is still reported as used, so it does not reach the kit, but only one
    // request was made.
    EXPECT_EQ(Calls(kLoginPath), 1u);
}

TEST_F(LoginWndTest, ClosedByTheUserEndsWithZero) {
    auto byButton = OpenLogin();
    byButton->ClickOn(L"close_btn");
    EXPECT_EQ(byButton->GetCloseCode(), 0);
    EXPECT_TRUE(byButton->IsClosed());

    auto bySystem = OpenLogin();
    EXPECT_TRUE(bySystem->OnSysCommand(SC_CLOSE));
    EXPECT_TRUE(bySystem->IsClosed());
    EXPECT_EQ(bySystem->GetCloseCode(), 0);
    // No caption band: the window cannot be dragged.
    EXPECT_EQ(bySystem->OnNcHitTest(UiPoint{600, 230}), HTCLIENT);
}

TEST_F(LoginWndTest, WindowGoneBeforeItsWorkerAnsweredGetsNothing) {
    // The lambda is called on the spot, just to build the fault's parameters within the argument.
    // The slow answer keeps the request running while the window is destroyed.
    standin().InjectFault(kLoginPath, "slow", [] {
        Json::Value p(Json::objectValue);
        p["rate"] = 200;
        return p;
    }());
    auto w = OpenLogin();
    w->Type(L"mobile_code_0", L"13800000000");
    w->Type(L"pwd_code_0", L"abc12345");
    w->ClickOn(L"login_btn");
    w.reset();  // stops and joins the worker; its post is dropped
    uitest::Pump(20);
    // With no target registered, a late answer has no window to be delivered to. The loop is run
    // first so that a post left in the queue would show itself.
    EXPECT_EQ(WorkerTarget<CLoginWnd>::Get(), nullptr);
}

// ---------------------------------------------------------------------------
// Real windows

class LoginWindowTest : public LoginWndTest {
protected:
    void SetUp() override {
        // The skip returns before the base set-up is reached, and the test body is then not run,
        // so no real window is created without a display.
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        LoginWndTest::SetUp();
    }
};

TEST_F(LoginWindowTest, SavedLoginThatWorksNeverShowsTheWindow) {
    // A session of the service, saved as the last run left it.
    auto first = OpenLogin();
    // A token made up by the test would be refused, so a first window signs in properly to get one
    // the service knows. Clearing the session then leaves just the saved login.
    first->Type(L"mobile_code_0", L"13800000000");
    first->Type(L"pwd_code_0", L"abc12345");
    first->ClickOn(L"login_btn");
    WaitClosed(*first);
    ClearSession();

    CLoginWnd login;
    login.Create(nullptr, L"Quelora");
    struct Watch {
        CLoginWnd* login;
        bool everShown = false;
    } watch{&login};
    // ShowModal blocks, so the window is watched from a timer that runs inside its loop every 5
    // ms. The flag is never set back, so a brief appearance seen by one poll is enough to fail the
    // test.
    guint source = g_timeout_add(
        5,
        [](gpointer p) -> gboolean {
            auto* w = static_cast<Watch*>(p);
            if (w->login->IsVisible()) w->everShown = true;
            return G_SOURCE_CONTINUE;
        },
        &watch);
    EXPECT_EQ(login.ShowModal(false), 1);
    // The callback keeps asking to be called again and holds a pointer to the local "watch", so
    // the source must be removed before that goes out of scope.
    g_source_remove(source);
    EXPECT_FALSE(watch.everShown);
    ExpectSignedIn("20001");
}

TEST_F(LoginWindowTest, RealWindowTakesTypedNumbersAndEnter) {
    CLoginWnd login;
    login.Create(nullptr, L"Quelora");
    // The steps are scheduled before ShowModal, because that call returns only when the window
    // closes. They run inside its loop, and the locals they capture by reference are still alive
    // then.
    Later(100, [&] {
        CPaintManagerUI& pm = login.PaintManager();
        // It shows itself once the saved login turned out to be missing.
        ASSERT_TRUE(PumpUntil([&] { return login.IsVisible(); }));
        pm.FindControl(L"go_verify_btn")->Activate();
        Pump(50);
        auto* mobile = static_cast<CEditUI*>(pm.FindControl(L"mobile_code_1"));
        auto* code = static_cast<CEditUI*>(pm.FindControl(L"verify_code"));
        // The send button inside the code box lies beside its entry, not under it.
        CControlUI* send = pm.FindControl(L"send_verify_btn");
        GtkAllocation entry{};
        // The entry has no useful size until GTK has laid out the newly shown page, so the
        // positions are compared only after its width has passed 100.
        ASSERT_TRUE(PumpUntil([&] {
            gtk_widget_get_allocation(code->GetNativeEntry(), &entry);
            return entry.width > 100;
        }));
        EXPECT_LE(entry.x + entry.width, send->GetPos().left);
        // Hit-testing the middle of the send button must give the button itself, which would fail
        // if the code box around it took the click.
        EXPECT_EQ(pm.FindControl(Center(send)), send);

        gtk_widget_grab_focus(mobile->GetNativeEntry());
        Pump(20);
        for (unsigned key : {GDK_KEY_1, GDK_KEY_3, GDK_KEY_8, GDK_KEY_0, GDK_KEY_0, GDK_KEY_0, GDK_KEY_0, GDK_KEY_0,
                             GDK_KEY_0, GDK_KEY_0, GDK_KEY_0})
            SendKey(login.GetHWND(), key);
        EXPECT_EQ(mobile->GetText(), L"13800000000");
        gtk_widget_grab_focus(code->GetNativeEntry());
        Pump(20);
        for (unsigned key : {GDK_KEY_1, GDK_KEY_2, GDK_KEY_3, GDK_KEY_4, GDK_KEY_5, GDK_KEY_6}) SendKey(login.GetHWND(), key);
        EXPECT_TRUE(PumpUntilDrawn(login.GetHWND()));
        SaveWindowShot(login.GetHWND(), "login-window-code-page");
        SendKey(login.GetHWND(), GDK_KEY_Return);
        EXPECT_EQ(code->GetText(), L"123456") << "Enter is not text";
    });
    // The result 1 comes from the Enter sent at the end of the scheduled steps; without a login
    // the modal loop would not end with it.
    EXPECT_EQ(login.ShowModal(false), 1);
    ExpectSignedIn("20001");
}

TEST_F(LoginWindowTest, TabGoesFromEditToEditAndEveryKeyLands) {
    Watchdog dog;  // a key that went astray leaves the window open
    CLoginWnd login;
    login.Create(nullptr, L"Quelora");
    Later(100, [&] {
        CPaintManagerUI& pm = login.PaintManager();
        GtkWidget* window = login.GetHWND();
        auto edit = [&](const wchar_t* name) { return static_cast<CEditUI*>(pm.FindControl(name)); };
        // Where the keyboard is: the kit's focus and the entry GTK types into
        // (for a button, the window's drawing layer).
        auto focusIs = [&](const wchar_t* name) {
            CControlUI* c = pm.FindControl(name);
            // The interface lookup gives null for a control that is not an edit, which is how
            // buttons are told from fields here.
            auto* e = static_cast<CEditUI*>(c->GetInterface(L"Edit"));
            GtkWidget* typedInto = e ? e->GetNativeEntry() : gtk_bin_get_child(GTK_BIN(window));
            // Both focuses are compared because they are kept separately: the kit could mark one
            // field while GTK still sends the keys to another.
            return pm.GetFocus() == c && gtk_window_get_focus(GTK_WINDOW(window)) == typedInto;
        };
        auto type = [&](const char* text) {
            // One key is sent per char, so this works for plain ASCII text only.
            for (const char* c = text; *c; ++c) SendKey(window, gdk_unicode_to_keyval(static_cast<guint32>(*c)));
        };
        ASSERT_TRUE(PumpUntil([&] { return focusIs(L"mobile_code_0"); }));
        type("13800000000");
        SendKey(window, GDK_KEY_Tab);
        EXPECT_TRUE(focusIs(L"pwd_code_0"));
        type("abc12345");
        EXPECT_TRUE(PumpUntilDrawn(window));
        SaveWindowShot(window, "login-window-after-tab");

        // Shift+Tab goes back; both directions go round the page's edits and
        // buttons in the order of the layout (the hidden pages' are skipped).
        const std::pair<unsigned, const wchar_t*> steps[] = {
            {GDK_KEY_ISO_Left_Tab, L"mobile_code_0"}, {GDK_KEY_ISO_Left_Tab, L"area_code_0"},
            {GDK_KEY_ISO_Left_Tab, L"close_btn"},     {GDK_KEY_ISO_Left_Tab, L"login_btn"},
            {GDK_KEY_ISO_Left_Tab, L"go_verify_btn"}, {GDK_KEY_ISO_Left_Tab, L"pwd_code_0"},
            {GDK_KEY_Tab, L"go_verify_btn"},          {GDK_KEY_Tab, L"login_btn"},
            {GDK_KEY_Tab, L"close_btn"},              {GDK_KEY_Tab, L"area_code_0"},
            {GDK_KEY_Tab, L"mobile_code_0"},          {GDK_KEY_Tab, L"pwd_code_0"},
        };
        // The page has six stops. Six steps back from the password field come round to it again,
        // and six forward do the same, so both wrap-arounds are covered.
        for (const auto& [key, expected] : steps) {
            // GTK reports Shift+Tab as a key of its own, and the Shift state is sent with it as a
            // real keyboard would.
            SendKey(window, key, key == GDK_KEY_ISO_Left_Tab ? GDK_SHIFT_MASK : 0);
            EXPECT_TRUE(focusIs(expected)) << "after a Tab the focus should be in " << platform::ToUtf8(expected);
        }
        // The texts are checked after the full round, so a key that landed in the wrong field or a
        // Tab typed as text would show up here.
        EXPECT_EQ(edit(L"mobile_code_0")->GetText(), L"13800000000");
        EXPECT_EQ(edit(L"pwd_code_0")->GetText(), L"abc12345");
        SendKey(window, GDK_KEY_Return);  // signs in with what was typed
    });
    EXPECT_EQ(login.ShowModal(false), 1);
    ExpectSignedIn("20001");
}

} // namespace
} // namespace uitest
