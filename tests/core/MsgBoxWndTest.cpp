// The message box from the real skin: texts and button sets of its types,
// the close codes of its buttons and keys, and ShowMessageBox over an owner
// in a real window (under Xvfb).
#include <gtest/gtest.h>

#include "core/Stdafx.h"
#include "core/MsgBoxWnd.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "uikit/DialogBuilder.h"
#include "uikit/Label.h"

namespace {

// The box with its handlers reachable, built without a native window.
class Box : public CMsgBoxWnd {
public:
    using CMsgBoxWnd::CMsgBoxWnd;
    using CMsgBoxWnd::OnDialogKey;
    using CMsgBoxWnd::OnNcHitTest;
    using CMsgBoxWnd::OnSysCommand;

    // The order matters: SendWindowInit closes a box whose layout was not built, and clicks need
    // the positions that UpdateLayout sets. A failed ASSERT leaves only this method, not the test
    // that called it.
    void Open() {
        ASSERT_TRUE(BuildLayout());
        GetPaintManager()->SendWindowInit();
        GetPaintManager()->UpdateLayout();  // as the first paint does
    }
    CControlUI* Find(const wchar_t* name) { return GetPaintManager()->FindControl(name); }
    // Clicks by position rather than by calling a handler, so the control must exist and be laid
    // out: call Open first.
    void ClickOn(const wchar_t* name) { GetPaintManager()->Click(uitest::Center(Find(name))); }
};

class MsgBoxWnd : public ::testing::Test {
protected:
    // Runs before each test, so the empty resource path set by WithoutItsLayoutTheBoxEndsAtOnce
    // does not carry over to the next one.
    void SetUp() override { uitest::UseRealSkin(); }
};

} // namespace

TEST_F(MsgBoxWnd, EachTypeShowsItsButtonsWithTheCallersTexts) {
    struct Case {
        int type;
        const wchar_t* ok;
        const wchar_t* cancel;
        bool okShown, cancelShown;
    } cases[] = {
        {0, L"确定", L"取消", false, false},
        {1, L"我知道了", L"取消", true, false},
        {2, L"确定", L"不要", true, true},
        {5, L"确定", L"取消", false, false},
        {-1, L"确定", L"取消", false, false},
        {1, L"", L"", true, false},  // an empty text replaces the layout's own
    };
    // Types outside 0 to 2, here 5 and -1, show no button, just like type 0. Button texts are
    // compared only where the button is visible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Box box(L"提示", L"游戏下载失败，请检查网络后重试", c.type, c.ok, c.cancel);
        box.Open();
        EXPECT_EQ(box.Find(L"msgbox_title")->GetText(), L"提示");
        EXPECT_EQ(box.Find(L"msgbox_text")->GetText(), L"游戏下载失败，请检查网络后重试");
        CControlUI* ok = box.Find(L"msgbox_ok");
        CControlUI* cancel = box.Find(L"msgbox_cancel");
        EXPECT_EQ(ok->IsVisible(), c.okShown);
        EXPECT_EQ(cancel->IsVisible(), c.cancelShown);
        if (c.okShown) {
            EXPECT_EQ(ok->GetText(), c.ok);
        }
        if (c.cancelShown) {
            EXPECT_EQ(cancel->GetText(), c.cancel);
        }
        EXPECT_FALSE(box.IsClosed());
    }
}

TEST_F(MsgBoxWnd, VisibleButtonsSitInTheMiddleOfTheirRow) {
    Box one(L"", L"", 1, L"确定", L"");
    one.Open();
    UiRect row = one.Find(L"msgbox_ok")->GetParent()->GetPos();
    UiRect ok = one.Find(L"msgbox_ok")->GetPos();
    // Whole pixels can put the centre half a pixel off, hence the tolerance. Two buttons and their
    // gap take 250 of the row's 317 pixels, which would leave 33.5 on each side.
    EXPECT_NEAR((ok.left + ok.right) / 2.0, (row.left + row.right) / 2.0, 1.0);

    Box two(L"", L"", 2, L"确定", L"取消");
    two.Open();
    UiRect cancel = two.Find(L"msgbox_cancel")->GetPos();
    ok = two.Find(L"msgbox_ok")->GetPos();
    EXPECT_LT(cancel.right, ok.left) << "cancel on the left, OK on the right";
    // The pair is centred as one block, from the left edge of cancel to the right edge of OK. The
    // row is the one measured in the first box, as both use the same layout.
    EXPECT_NEAR((cancel.left + ok.right) / 2.0, (row.left + row.right) / 2.0, 1.0);
}

TEST_F(MsgBoxWnd, ButtonsKeysAndSystemCommandsCloseWithTheirCodes) {
    struct Case {
        const char* what;
        std::function<void(Box&)> act;
        int code;
    } cases[] = {
        {"OK button", [](Box& b) { b.ClickOn(L"msgbox_ok"); }, 1},
        {"cancel button", [](Box& b) { b.ClickOn(L"msgbox_cancel"); }, 2},
        {"close button", [](Box& b) { b.ClickOn(L"close_btn"); }, 0},
        {"Escape", [](Box& b) { EXPECT_TRUE(b.OnDialogKey(VK_ESCAPE, 0)); }, 0},
        {"Enter", [](Box& b) { EXPECT_TRUE(b.OnDialogKey(VK_RETURN, 0)); }, 1},
        {"system close", [](Box& b) { EXPECT_TRUE(b.OnSysCommand(SC_CLOSE)); }, 0},
    };
    // Each case needs a new box, because the action closes it. Escape and the close button give 0
    // while cancel gives 2, so a caller can tell a dismissed box from a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box box(L"提示", L"确定要卸载吗？", 2, L"确定", L"取消");
        box.Open();
        c.act(box);
        // The box is closed as soon as the action returns; no main loop runs in between.
        EXPECT_TRUE(box.IsClosed());
        EXPECT_EQ(box.GetCloseCode(), c.code);
    }
}

TEST_F(MsgBoxWnd, OtherKeysLeaveItOpenAndTheBoxCannotBeDragged) {
    Box box(L"提示", L"文本", 2, L"确定", L"取消");
    box.Open();
    for (int key : {VK_TAB, int('A'), VK_F5}) {
        // False means the box did not use the key, in contrast to Escape and Enter, which return
        // true and close it.
        EXPECT_FALSE(box.OnDialogKey(key, 0)) << key;
        EXPECT_FALSE(box.IsClosed());
    }
    // True only says that the command was taken; unlike SC_CLOSE, this one must not close the box.
    EXPECT_TRUE(box.OnSysCommand(SC_KEYMENU));
    EXPECT_FALSE(box.IsClosed());
    // No caption band: a press anywhere, on the title too, belongs to the controls.
    for (UiPoint p : {UiPoint{5, 5}, uitest::Center(box.Find(L"msgbox_title")), uitest::Center(box.Find(L"msgbox_ok"))})
        EXPECT_EQ(box.OnNcHitTest(p), HTCLIENT);
}

TEST_F(MsgBoxWnd, WithoutItsLayoutTheBoxEndsAtOnce) {
    testsupport::TempDir emptySkin;
    CPaintManagerUI::SetResourcePath(emptySkin.path());
    Box box(L"提示", L"文本", 1, L"确定", L"");
    EXPECT_FALSE(box.BuildLayout());
    // The missing layout takes effect here: BuildLayout only reports it, and the init step closes
    // the box with 0, the same code as the close button.
    box.GetPaintManager()->SendWindowInit();
    EXPECT_TRUE(box.IsClosed());
    EXPECT_EQ(box.GetCloseCode(), 0);
}

TEST_F(MsgBoxWnd, PicturesOfTheThreeTypes) {
    const std::pair<int, const char*> shots[] = {{0, "msgbox-type0"}, {1, "msgbox-type1"}, {2, "msgbox-type2"}};
    for (const auto& [type, name] : shots) {
        Box box(L"温馨提示", L"当前网络不稳定，游戏列表获取失败，请稍后再试。如果问题一直存在，请联系客服。", type,
                type == 1 ? L"我知道了" : L"确定", L"取消");
        box.Open();
        // Only the writing of the picture is checked; how it looks is left to whoever opens it.
        EXPECT_TRUE(box.GetPaintManager()->SaveToPng(uitest::ScreenshotPath(name)));
    }
    // A failure with its cause in a second line.
    Box failure(L"动作条", L"下载出错！(0x17)\n磁盘空间不足，请清理磁盘或换一个目录", 1, L"确定", L"取消");
    failure.Open();
    EXPECT_TRUE(failure.GetPaintManager()->SaveToPng(uitest::ScreenshotPath("msgbox-failure-cause")));
}

// ---------------------------------------------------------------------------
// Real windows

namespace {

// An owner the size of the main window.
class Owner : public CWindowWnd {
public:
    CPaintManagerUI pm;

protected:
    void OnCreate() override {
        // The manager must be tied to this window before the layout is built with it and attached.
        pm.Init(this);
        CDialogBuilder builder;
        pm.AttachDialog(builder.Create(L"wait.xml", L"", nullptr, &pm));
    }
};

class ShowMessageBoxTest : public MsgBoxWnd {
protected:
    void SetUp() override {
        // Checked before any window is created. TearDown runs after a skip too, so Close then
        // meets an owner that was never created.
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        MsgBoxWnd::SetUp();
        owner.Create(nullptr, L"Quelora");
        owner.ShowWindow(true);
        // The box is expected at this same position in the first test below.
        owner.MoveWindow(120, 60);
        uitest::Pump(50);
    }
    void TearDown() override { owner.Close(0); }

    // Runs the box and, once it is on screen, act(box window).
    unsigned Run(int type, std::function<void(GtkWidget*)> act) {
        uitest::Watchdog watchdog;
        bool acted = false;
        // Must be scheduled before ShowMessageBox, which returns only after the box has closed;
        // the action runs while that call is waiting and has to close the box itself.
        uitest::Later(60, [&] {
            GtkWidget* box = uitest::FindShownWindow(owner.GetHWND(), "Quelora");
            // A failure leaves only the lambda, so acted stays false and the check after the call
            // fails as well.
            ASSERT_NE(box, nullptr);
            acted = true;
            act(box);
        });
        unsigned code = ShowMessageBox(&owner, L"提示", L"确定要删除这个游戏吗？", type, L"确定", L"取消");
        EXPECT_TRUE(acted);
        return code;
    }

    Owner owner;
};

// msgbox.xml: the panel at 401,292; its button row at 40,160 (317 x 32)
// holds two 100-pixel buttons 50 apart, centred.
constexpr UiPoint kCancel{401 + 40 + 33 + 50, 292 + 176};
// The 150 is one button plus the gap, and the last 50 is half a button, which gives x = 674. The y
// of 468 is the row's top at 452 plus half its height of 32.
constexpr UiPoint kOk{401 + 40 + 33 + 150 + 50, 292 + 176};
constexpr UiPoint kClose{401 + 375, 292 + 19};

} // namespace

TEST_F(ShowMessageBoxTest, SitsOverItsOwnerWithoutTakingTheKeyboardAndReturnsHowItClosed) {
    unsigned code = Run(2, [&](GtkWidget* box) {
        EXPECT_FALSE(gtk_window_get_focus_on_map(GTK_WINDOW(box)));
        // The owner's content is disabled only while the box is up; the check after Run makes sure
        // that it is enabled again.
        EXPECT_FALSE(gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(owner.GetHWND())))) << "owner takes no input";
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(box), &x, &y);
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 60);
        EXPECT_TRUE(uitest::PumpUntilDrawn(box));
        uitest::SaveWindowShot(box, "msgbox-window");
        uitest::SendKey(box, GDK_KEY_a);
        // A letter key leaves the box open, so the click on cancel is what ends it and gives the
        // 2.
        EXPECT_TRUE(gtk_widget_get_visible(box));
        uitest::Click(box, kCancel);
    });
    EXPECT_EQ(code, 2u);
    EXPECT_TRUE(gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(owner.GetHWND()))));

    EXPECT_EQ(Run(2, [](GtkWidget* box) { uitest::Click(box, kOk); }), 1u);
    EXPECT_EQ(Run(1, [](GtkWidget* box) { uitest::Click(box, kClose); }), 0u);
    EXPECT_EQ(Run(1, [](GtkWidget* box) { uitest::SendKey(box, GDK_KEY_Escape); }), 0u);
    // Type 0 has no buttons, so the window's own close request is used; it gives 0 like Escape.
    EXPECT_EQ(Run(0, [](GtkWidget* box) { gtk_window_close(GTK_WINDOW(box)); }), 0u);
}

namespace {

std::wstring DeepAddOnPath() {
    std::wstring path = L"/home/player/.local/share/quelora/prefixes/classic/drive_c/Program Files (x86)/World of "
                        L"Warcraft/_classic_era_/Interface/AddOns/QueloraBar";
    while (path.size() < 300) path.insert(path.find(L"/drive_c"), L"/games");
    return path;
}

} // namespace

TEST_F(ShowMessageBoxTest, TheWholeTextShowsAboveTheButtonsHoweverLong) {
    std::wstring longText;
    // The lines are numbered so that a picture shows which of the 40 are visible.
    for (int i = 0; i < 40; ++i) longText += L"第" + std::to_wstring(i + 1) + L"行：插件安装失败，文件被其他程序占用。\n";
    const std::wstring uninstall = L"卸载后插件的设置也会一并删除。\n将删除【" + DeepAddOnPath() +
                                   L"】等文件夹和文件，确定删除吗？";
    struct Case {
        const char* shot;
        std::wstring text;
        bool fits;  // the whole text fits in the window
    } cases[] = {
        {"msgbox-text-short", L"确定要删除这个游戏吗？", true},
        {"msgbox-text-two-lines", L"插件安装失败\n原因：磁盘空间不足", true},
        {"msgbox-text-deep-path", uninstall, true},
        {"msgbox-text-very-long", longText, false},
    };
    const UiRect layoutPanel{401, 292, 798, 508};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        uitest::Watchdog watchdog;
        // Built directly instead of through ShowMessageBox, so that the callback can look up its
        // controls while it is open.
        Box box(L"警告！", c.text, 2, L"确定删除", L"取消");
        bool seen = false;
        uitest::Later(60, [&] {
            GtkWidget* window = uitest::FindShownWindow(owner.GetHWND(), "Quelora");
            ASSERT_NE(window, nullptr);
            seen = true;
            EXPECT_TRUE(uitest::PumpUntilDrawn(window));
            uitest::SaveWindowShot(window, c.shot);
            auto* text = static_cast<CLabelUI*>(box.Find(L"msgbox_text")->GetInterface(L"Label"));
            const UiRect panel = text->GetParent()->GetPos();
            const UiRect t = text->GetPos();
            const UiRect row = box.Find(L"msgbox_ok")->GetParent()->GetPos();
            EXPECT_EQ(text->IsTextCut(), !c.fits);
            // 96 is a minimum, also for a text of one line; longer texts may only make the place
            // higher.
            EXPECT_GE(t.Height(), 96) << "never smaller than the layout's place";
            EXPECT_LE(t.bottom, row.top) << "buttons below the text";
            EXPECT_LE(row.bottom, panel.bottom);
            EXPECT_GE(panel.top, 0);
            // The window created below is 800 high, so the panel has to stay inside it even when
            // the text does not fit.
            EXPECT_LE(panel.bottom, 800);
            if (t.Height() == 96) {
                EXPECT_EQ(panel, layoutPanel) << "a short text keeps the layout as it is";
            }
            if (c.fits) {
                // With the row fixed at 452 and the text ending above it, a higher text has to
                // grow upwards: one of 200 pixels starts at 252 or above.
                EXPECT_EQ(row.top, 292 + 160) << "the buttons stay where they always are";
            } else {
                // Centring a text that is too high would cut it at both ends and hide its
                // beginning.
                EXPECT_EQ(text->GetTextStyle() & UITEXT_VCENTER, 0u) << "read from the first line";
            }
            // The centre is looked up rather than taken from kOk, because the row may have moved
            // for the text that does not fit.
            uitest::Click(window, uitest::Center(box.Find(L"msgbox_ok")));
        });
        box.Create(&owner, L"Quelora", 0x16C00000, 0, 0, 0, 1200, 800);
        // Blocks until the click on OK closes the box with 1; the locals that the callback holds
        // by reference stay alive until then.
        EXPECT_EQ(box.ShowModal(true, false), 1);
        // Without this, a box that closed before the callback ran would pass with none of the
        // layout checks made.
        EXPECT_TRUE(seen);
    }
}
