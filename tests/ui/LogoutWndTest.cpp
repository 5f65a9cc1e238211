// The sign-out confirmation: its close codes, and keys that confirm only
// through a focused button.
#include "AccountDialogTest.h"
#include "ui/LogoutWnd.h"

namespace uitest {
namespace {

using Logout = Opened<CLogoutWnd>;

class LogoutWndTest : public ::testing::Test {
protected:
    void SetUp() override { UseRealSkin(); }
};

TEST_F(LogoutWndTest, OnlyTheConfirmButtonEndsWithOne) {
    struct Case {
        const char* what;
        std::function<void(Logout&)> act;
        int code;
    } cases[] = {
        {"ok_logout", [](Logout& w) { w.ClickOn(L"ok_logout"); }, 1},
        {"cancel_logout", [](Logout& w) { w.ClickOn(L"cancel_logout"); }, 0},
        {"close_btn", [](Logout& w) { w.ClickOn(L"close_btn"); }, 0},
        {"the window manager's close (Alt+F4)", [](Logout& w) { EXPECT_TRUE(w.OnSysCommand(SC_CLOSE)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Logout w;
        w.Open();
        c.act(w);
        EXPECT_TRUE(w.IsClosed());
        EXPECT_EQ(w.GetCloseCode(), c.code);
    }
}

TEST_F(LogoutWndTest, OnlyTheFocusedButtonTakesEnterAndTheWindowCannotBeDragged) {
    Logout w;
    w.Open();
    // The window's own handler takes no key; the kit presses a focused button.
    for (int key : {VK_RETURN, VK_SPACE, VK_ESCAPE}) EXPECT_FALSE(w.OnKeyDown(key, 0)) << key;
    EXPECT_TRUE(w.OnSysCommand(SC_KEYMENU));
    EXPECT_FALSE(w.IsClosed());
    EXPECT_EQ(w.OnNcHitTest(Center(w.Find(L"cancel_logout"))), HTCLIENT);
    EXPECT_EQ(w.OnNcHitTest(UiPoint{10, 10}), HTCLIENT);
    w.Shot("logout");
}

} // namespace
} // namespace uitest
