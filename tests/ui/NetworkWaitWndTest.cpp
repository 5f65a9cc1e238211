// The box of a failure that the network caused, in a real window under Xvfb:
// it counts down the seconds until the calls are asked again (on the retry's
// own clock, here the test's), "立即重试" asks them at once and leaves the
// box up until they are answered, and "我知道了" only closes the box.
#include <gtest/gtest.h>

#include "platform/NetworkRetry.h"
#include "ui/NetworkWaitWnd.h"
#include "ui/UiTestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr wchar_t kBoxFailure[] = L"网络连接失败，请检查网络后重试\n无法连接服务器 127.0.0.1:9（连接被拒绝或无法到达）";

class NetworkWaitWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        uitest::UseRealSkin();
        retry.Add("categories", [this] { ++asked; });
        ASSERT_NE(box.Create(nullptr, L"Quelora", 0x16C00000), nullptr);
        box.ShowWindow(true);
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(box.GetHWND()); }));
    }
    void TearDown() override {
        if (!box.IsClosed()) box.Close(0);
    }

    CControlUI* Find(const wchar_t* name) { return box.PaintManager().FindControl(name); }
    std::wstring Shown() { return Find(L"msgbox_text")->GetText(); }
    bool Shows(const std::wstring& line) {
        return uitest::PumpUntil([&] { return Shown() == std::wstring(kBoxFailure) + L"\n" + line; });
    }
    void Click(const wchar_t* name) {
        box.PaintManager().UpdateLayout();
        uitest::Click(box.GetHWND(), uitest::Center(Find(name)));
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    platform::NetworkRetry retry{[this] { return now; }};
    int asked = 0;
    CNetworkWaitWnd box{L"游戏分类列表获取失败", kBoxFailure, retry};
};

} // namespace

TEST_F(NetworkWaitWndTest, TheBoxCountsDownAndRetryNowAsksAtOnceWithTheBoxStillUp) {
    EXPECT_EQ(Find(L"msgbox_title")->GetText(), L"游戏分类列表获取失败");
    EXPECT_EQ(Find(L"msgbox_ok")->GetText(), L"立即重试");
    EXPECT_EQ(Find(L"msgbox_cancel")->GetText(), L"我知道了");
    EXPECT_TRUE(Shows(L"2秒后自动重试"));
    now += 1500ms;
    EXPECT_TRUE(Shows(L"1秒后自动重试"));
    EXPECT_TRUE(uitest::PumpUntilDrawn(box.GetHWND()));
    uitest::SaveWindowShot(box.GetHWND(), "network-box-countdown");

    Click(L"msgbox_ok");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(box.IsClosed());
    EXPECT_TRUE(Shows(L"正在重试…")) << "the calls are on their way";
    // They failed again: the box counts down the next, longer pause.
    retry.Add("categories", [this] { ++asked; });
    EXPECT_TRUE(Shows(L"4秒后自动重试"));
    uitest::SendKey(box.GetHWND(), GDK_KEY_Return);
    EXPECT_EQ(asked, 2) << "Enter is the retry";

    retry.Add("categories", [this] { ++asked; });
    Click(L"msgbox_cancel");
    EXPECT_TRUE(box.IsClosed());
    EXPECT_TRUE(retry.IsWaiting("categories")) << "closed, the calls still wait";
    EXPECT_EQ(asked, 2);
}
