// Signing out: service errors met while asking for download links (through
// the server-error sink), the forced sign-out they may cause, and the
// sign-out the user confirmed.
#include "ui/MainWndTestSupport.h"

using namespace mainwndtest;

namespace {

class MainWndSession : public MainWndTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        WriteSetupIni("[install]\nreported=1\n");
        SignIn();
        Open();
        ASSERT_TRUE(WaitForLogins(1));
        standin().Reset();
        SignIn();  // the reset dropped the session
    }

    // Asks for n download links at once, as n download workers would.
    void AskForLinks(int n) {
        for (int i = 0; i < n; ++i)
            wnd->threads.StartThread(
                [](intptr_t) {
                    int result = 0;
                    g_Data.GetEncryLink("https://localhost/files/pack.zip", &result, 1, "1");
                },
                0);
    }
    void AnswerLinksWith(int code, const char* message, int count) {
        Json::Value params;
        params["code"] = code;
        params["message"] = message;
        params["count"] = count;
        standin().InjectFault("/Box/Game/getEncryLink", "envelope", params);
    }
    bool SessionCleared() {
        return g_Data.GetUserId() == "0" && g_Data.GetToken().empty() && !RegValue(L"token") && !RegValue(L"token2");
    }
};

} // namespace

TEST_F(MainWndSession, AServiceErrorWithoutASessionCodeOnlyShowsItsMessage) {
    for (int code : {10002, 10015, 10017}) {
        SCOPED_TRACE(code);
        size_t before = wnd->boxes.size();
        AnswerLinksWith(code, "服务繁忙", 1);
        AskForLinks(1);
        uitest::PumpUntil([&] { return wnd->threads.RunningCount() == 0; });
        uitest::Pump(100);
        // 10015 is the caller's to report (downloads used up): no box.
        EXPECT_EQ(wnd->boxes.size(), before + (code == 10015 ? 0 : 1));
        if (code != 10015) {
            EXPECT_EQ(wnd->boxes.back().title, L"Quelora");
            EXPECT_EQ(wnd->boxes.back().text, L"服务繁忙");
        }
    }
    EXPECT_EQ(wnd->logins, 1);
    EXPECT_EQ(g_Data.GetUserId(), "20001");
    EXPECT_TRUE(RegValue(L"token"));
}

TEST_F(MainWndSession, ASessionCodeSignsOutOnceHoweverManyAnswersCarryIt) {
    std::atomic<bool>* transfer = RegisterDownload(11);
    AnswerLinksWith(10012, "登录信息已过期，请重新登录", 3);
    // The login window stays up while the other answers come in.
    wnd->login = [&] {
        uitest::PumpUntil([&] { return wnd->boxes.size() == 3; });
        return 1;
    };
    AskForLinks(3);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->boxes.size() == 3 && wnd->logins == 2; }))
        << wnd->boxes.size() << " boxes, " << wnd->logins << " logins";
    uitest::Pump(200);
    EXPECT_EQ(wnd->logins, 2);  // the start-up login and one more
    for (const auto& box : wnd->boxes) EXPECT_EQ(box.text, L"登录信息已过期，请重新登录");
    EXPECT_TRUE(SessionCleared());
    EXPECT_EQ(RegValue(L"username"), L"13800000000");  // the next login shows the number again
    EXPECT_FALSE(transfer->load());
    EXPECT_EQ(g_Data.GetDownloadCount(), 0u);
    EXPECT_FALSE(wnd->IsClosed());

    // Sign-outs asked for while the login window is up change nothing more.
    wnd->login = [&] {
        wnd->PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
        wnd->PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
        uitest::Pump(50);
        return 1;
    };
    wnd->PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->logins >= 3; }));
    uitest::Pump(200);
    EXPECT_EQ(wnd->logins, 3);
}

TEST_F(MainWndSession, ClosingTheLoginAfterAForcedSignOutQuits) {
    wnd->login = [] { return 0; };
    wnd->PostMsg(&CMainWnd::OnSessionExpired, 0, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->IsClosed(); }));
    EXPECT_TRUE(SessionCleared());
}

TEST_F(MainWndSession, SigningOutWithRunningTransfersAsksFirst) {
    std::atomic<bool>* transfer = RegisterDownload(5);
    wnd->answers = {2};
    wnd->Logout();
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"还有任务正在进行");
    EXPECT_EQ(wnd->boxes[0].text, L"退出登录将停止全部任务，确定退出登录吗？");
    EXPECT_TRUE(transfer->load());
    EXPECT_EQ(g_Data.GetUserId(), "20001");
    EXPECT_EQ(wnd->logins, 1);

    wnd->answers = {1};
    wnd->Logout();
    EXPECT_FALSE(transfer->load());
    EXPECT_TRUE(SessionCleared());
    EXPECT_EQ(wnd->logins, 2);
    EXPECT_FALSE(wnd->IsClosed());
}

TEST_F(MainWndSession, SigningOutWithoutTransfersAsksNothingHere) {
    wnd->Logout();
    EXPECT_TRUE(wnd->boxes.empty());
    EXPECT_TRUE(SessionCleared());
    EXPECT_EQ(wnd->logins, 2);
}
