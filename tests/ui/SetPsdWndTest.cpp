// The set-password window against the stand-in service: the checks of the
// two fields, the Enter rule, a set password and a refused one.
#include "AccountDialogTest.h"
#include "ui/SetPsdWnd.h"

namespace uitest {
namespace {

using SetPsd = Opened<CSetPsdWnd>;

const char* const kSetPassPath = "/Box/User/setPass";

class SetPsdWndTest : public AccountDialogTest {
protected:
    // A signed-in user of the stand-in (13800000000).
    void SignIn() {
        // The id set here is the one the tests later look up with RegValue, so it has to match the
        // session created for it below.
        Json::Value info(Json::objectValue);
        info["mobile"] = "13800000000";
        info["username"] = "13800000000";
        g_Data.SetUserId("20001");
        g_Data.SetToken(standin().CreateSession("20001", info));
    }
};

TEST_F(SetPsdWndTest, FieldsMustBeFilledAndEqual) {
    SetPsd w;
    w.Open();
    EXPECT_EQ(w.Text(L"ok_btn"), L"确定");
    // Emptiness is tested before equality: "" with "abc" also differs, yet the expected message is
    // the one for an empty password. The last two rows fix an exact comparison, where neither a
    // trailing space nor letter case is ignored.
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"", L"", L"密码不能为空"},
        {L"", L"abc", L"密码不能为空"},
        {L"abc", L"", L"密码不能为空"},
        {L"abc", L"abd", L"两次输入的密码不一致"},
        {L"abc", L"abc ", L"两次输入的密码不一致"},
        {L"Abc", L"abc", L"两次输入的密码不一致"},
    };
    // One window serves all rows, so the fourth row also proves that a new message replaces the
    // one still showing.
    for (const auto& [first, second, message] : cases) {
        w.Type(L"pwd1_code", first);
        w.Type(L"pwd2_code", second);
        w.ClickOn(L"ok_btn");
        EXPECT_EQ(w.Message(), message);
        EXPECT_TRUE(w.Enabled(L"ok_btn"));
    }
    // A newer message restarts the five seconds; the timer's tick clears it.
    EXPECT_TRUE(w.HasTimer(L"msg_lab", CDialogFrame::kMsgTimerId));
    // Fires the timer by hand, so the test need not wait for it to run out.
    w.Tick(L"msg_lab", CDialogFrame::kMsgTimerId);
    EXPECT_EQ(w.Message(), L"");
    Pump(50);
    EXPECT_EQ(Calls(kSetPassPath), 0u);
    EXPECT_FALSE(w.IsClosed());
}

TEST_F(SetPsdWndTest, EnterInAPasswordFieldSubmitsNothing) {
    SignIn();
    SetPsd w;
    w.Open();
    // Both fields hold the same valid text, so the field checks cannot be what keeps a request
    // from going out.
    w.Type(L"pwd1_code", L"secret");
    w.Type(L"pwd2_code", L"secret");
    for (const wchar_t* field : {L"pwd1_code", L"pwd2_code"}) {
        w.Focus(field);
        EXPECT_TRUE(w.OnKeyDown(VK_RETURN, 0)) << "swallowed";
        EXPECT_FALSE(w.OnKeyDown(VK_TAB, 0));
    }
    w.Focus(L"ok_btn");
    EXPECT_FALSE(w.OnKeyDown(VK_RETURN, 0));
    Pump(50);
    EXPECT_EQ(Calls(kSetPassPath), 0u);
    EXPECT_EQ(w.Text(L"ok_btn"), L"确定");
}

TEST_F(SetPsdWndTest, SetPasswordMarksTheUserAndClosesWithOne) {
    SignIn();
    SetPsd w;
    w.Open();
    // The spaces show the form encoding: "New Pass 1" must arrive as "New+Pass+1", and the "&" in
    // the search text proves that the value ends there.
    w.Type(L"pwd1_code", L"New Pass 1");
    w.Type(L"pwd2_code", L"New Pass 1");
    w.ClickOn(L"ok_btn");
    EXPECT_EQ(w.Text(L"ok_btn"), L"正在提交...");
    EXPECT_FALSE(w.Enabled(L"ok_btn"));
    w.ClickOn(L"ok_btn");  // disabled: no second request
    WaitFor([&] { return w.IsClosed(); });
    EXPECT_EQ(w.GetCloseCode(), 1);
    EXPECT_EQ(RegValue(L"20001"), L"1");
    // Has to be an ASSERT, since the next statement indexes the first request.
    ASSERT_EQ(Calls(kSetPassPath), 1u);
    EXPECT_NE(standin().RequestsTo(kSetPassPath)[0]["body"].asString().find("password=New+Pass+1&"),
              std::string::npos);
}

TEST_F(SetPsdWndTest, RefusedPasswordShowsTheMessageAndTheButtonComesBack) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const wchar_t* message;
    } cases[] = {
        {"no session", [] {}, L"登录已失效，请重新登录"},
        {"unreadable answer", [this] { SignIn(); standin().InjectFault(kSetPassPath, "nonjson"); },
         L"密码设置失败！请稍后重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's sign-in before prepare runs; the first case depends on having
        // no session.
        ClearSession();
        c.prepare();
        SetPsd w;
        w.Open();
        w.Type(L"pwd1_code", L"secret");
        w.Type(L"pwd2_code", L"secret");
        w.ClickOn(L"ok_btn");
        WaitFor([&] { return !w.Message().empty(); });
        EXPECT_EQ(w.Message(), c.message);
        // After a refusal the caption is not the one the window opened with.
        EXPECT_EQ(w.Text(L"ok_btn"), L"提交");
        EXPECT_TRUE(w.Enabled(L"ok_btn"));
        EXPECT_FALSE(w.IsClosed());
        if (std::string(c.what) == "unreadable answer") w.Shot("setpsd-refused");
    }
    // Neither id may be marked after a refusal, whereas a successful change stores "1" under the
    // user's id.
    EXPECT_FALSE(RegValue(L"0"));
    EXPECT_FALSE(RegValue(L"20001"));
}

TEST_F(SetPsdWndTest, ClosedWithoutAPasswordEndsWithZero) {
    SetPsd byButton;
    byButton.Open();
    byButton.ClickOn(L"close_btn");
    EXPECT_EQ(byButton.GetCloseCode(), 0);
    // A second window is needed because the first has already closed; both ways out give 0,
    // against 1 for a password that was set.
    SetPsd bySystem;
    bySystem.Open();
    EXPECT_TRUE(bySystem.OnSysCommand(SC_CLOSE));
    EXPECT_EQ(bySystem.GetCloseCode(), 0);
    EXPECT_TRUE(bySystem.IsClosed());
}

} // namespace
} // namespace uitest
