// The shared dialog frame: caption hit tests of the four kinds, system
// commands, the Enter rule of the password fields, the message label and
// centring on the owner.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "support/TempDir.h"
#include "uikit/DialogFrame.h"

namespace {

// Checks the behaviour that CDialogFrame gives to dialogs by calling its handlers directly and
// reading what they return or change. Frame makes those handlers public, and records clicks and
// initialisations. Most tests call Open, which builds the layout and sends the init notification
// without a window, and it has to come before any hit test, key or lookup by name. The centring
// test creates real windows instead and needs a display.
class Frame : public CDialogFrame {
public:
    Frame(const wchar_t* layout, HitTest hitTest = HitTest::ButtonOrOptionIsClient, bool minimize = false,
          bool enterRule = false)
        : CDialogFrame(layout, hitTest) {
        SetCanMinimize(minimize);
        SetEnterRule(enterRule);
    }
    using CDialogFrame::OnKeyDown;
    using CDialogFrame::OnNcHitTest;
    using CDialogFrame::OnSysCommand;

    // ASSERT_TRUE leaves only this helper, not the calling test, when the layout can't be built;
    // the failure is still recorded.
    void Open() {
        ASSERT_TRUE(BuildLayout());
        m_pm.SendWindowInit();
    }
    CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

    std::vector<std::wstring> clicks;
    int inits = 0;

protected:
    void InitWindow() override {
        ++inits;
        CDialogFrame::InitWindow();
    }
    // Doesn't forward to the base class, so a click is only noted here and a test can go on to
    // click the next button.
    void OnClick(const std::wstring& name, TNotifyUI&) override { clicks.push_back(name); }
};

class DialogFrame : public ::testing::Test {
protected:
    // The resource path is shared by the whole process and the hit test case points it at a folder
    // of its own, so it is set again before each test.
    void SetUp() override { uitest::UseRealSkin(); }
};

// A band of 40 pixels over a label, a button, an option, and a label inside
// a container with a hand cursor; a size box of 4 on every side.
const char kFrameXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" caption="0,0,0,40" sizebox="4,4,4,4">
  <Container>
    <Label name="title" float="true" pos="10,5,100,35" text="标题"/>
    <Button name="btn" float="true" pos="110,5,140,35"/>
    <Option name="opt" float="true" pos="150,5,180,35"/>
    <Container float="true" pos="190,5,260,35" cursor="hand">
      <Label name="inner" float="true" pos="5,5,30,25"/>
    </Container>
  </Container>
</Window>)";

} // namespace

TEST_F(DialogFrame, CaptionHitTestsOfTheFourKinds) {
    testsupport::TempDir skin;
    testsupport::WriteFile(skin / "frame.xml", kFrameXml);
    CPaintManagerUI::SetResourcePath(skin.path());

    using H = CDialogFrame::HitTest;
    constexpr int C = HTCLIENT, D = HTCAPTION;
    // The columns a to d are the frames of the same names below, one for each kind of hit test.
    // Positions inside a container are relative to it: the inner label starts at x 190 + 5 = 195
    // and y 5 + 5 = 10, so {200, 20} is on it. The band ends before y 40, which makes 39 its last
    // row. In a window of 300 x 200, the 4-pixel size box starts at x 296 and y 196, so {298, 2}
    // is a corner for d, which tests the size box before the band, and plain caption for the
    // others.
    struct Case {
        const char* what;
        UiPoint pt;
        int a, b, c, d;
    } cases[] = {
        {"label in the band", {50, 20}, D, D, D, D},
        {"button in the band", {125, 20}, C, C, C, C},
        {"option in the band", {165, 20}, D, C, C, C},
        {"label inside a hand-cursor container", {200, 20}, D, D, C, C},
        {"background in the band", {280, 20}, D, D, D, D},
        {"below the band", {50, 100}, C, C, C, C},
        {"last row of the band", {50, 39}, D, D, D, D},
        {"first row below the band", {50, 40}, C, C, C, C},
        {"left edge", {2, 100}, C, C, C, HTLEFT},
        {"bottom edge", {150, 198}, C, C, C, HTBOTTOM},
        {"top-right corner", {298, 2}, D, D, D, HTTOPRIGHT},
        {"top-left corner", {1, 1}, D, D, D, HTTOPLEFT},
    };
    Frame a(L"frame.xml", H::ButtonIsClient), b(L"frame.xml", H::ButtonOrOptionIsClient),
        c(L"frame.xml", H::InputFlagsAreClient), d(L"frame.xml", H::SizeBoxThenInputFlags);
    for (Frame* f : {&a, &b, &c, &d}) f->Open();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(a.OnNcHitTest(k.pt), k.a);
        EXPECT_EQ(b.OnNcHitTest(k.pt), k.b);
        EXPECT_EQ(c.OnNcHitTest(k.pt), k.c);
        EXPECT_EQ(d.OnNcHitTest(k.pt), k.d);
    }
}

TEST_F(DialogFrame, OnlyThePaymentWindowMovesByItsBand) {
    Frame pay(L"pay.xml");
    pay.Open();
    EXPECT_EQ(pay.OnNcHitTest(UiPoint{60, 30}), HTCAPTION) << "the title label";
    EXPECT_EQ(pay.OnNcHitTest(uitest::Center(pay.Find(L"close_btn"))), HTCLIENT);
    EXPECT_EQ(pay.OnNcHitTest(UiPoint{60, 59}), HTCLIENT) << "below the band";
    EXPECT_EQ(pay.OnNcHitTest(uitest::Center(pay.Find(L"zfbpay_btn"))), HTCLIENT);

    for (const wchar_t* layout : {L"wait.xml", L"setpsd.xml", L"viewpath.xml", L"msgbox.xml"}) {
        Frame f(layout);
        f.Open();
        // Two of the points lie at y 0 and 10, where a caption band would answer HTCAPTION over
        // its background.
        for (UiPoint p : {UiPoint{0, 0}, UiPoint{600, 300}, UiPoint{600, 10}})
            EXPECT_EQ(f.OnNcHitTest(p), HTCLIENT) << uikit::Utf8(layout);
    }
}

TEST_F(DialogFrame, SystemCommands) {
    Frame f(L"setpsd.xml", CDialogFrame::HitTest::ButtonOrOptionIsClient, /*minimize=*/true);
    f.Open();
    EXPECT_TRUE(f.OnSysCommand(SC_KEYMENU)) << "Alt opens nothing";
    EXPECT_TRUE(f.OnSysCommand(SC_MINIMIZE));
    // False passes the command on, while true means the frame has dealt with it.
    EXPECT_FALSE(f.OnSysCommand(SC_MAXIMIZE)) << "left to the window's default";
    EXPECT_FALSE(f.IsClosed());
    EXPECT_TRUE(f.OnSysCommand(SC_CLOSE));
    EXPECT_TRUE(f.IsClosed());
    EXPECT_EQ(f.GetCloseCode(), 0);

    Frame noMinimize(L"viewpath.xml");
    noMinimize.Open();
    // Returning false here would hand the command to the window's default handling, as with
    // SC_MAXIMIZE above.
    EXPECT_TRUE(noMinimize.OnSysCommand(SC_MINIMIZE)) << "taken, and nothing happens";
    EXPECT_FALSE(noMinimize.IsClosed());
}

TEST_F(DialogFrame, EnterInAPasswordFieldDoesNothing) {
    struct Case {
        const char* what;
        bool rule;
        const wchar_t* focus;
        int key;
        bool swallowed;
    } cases[] = {
        {"Enter in the first field", true, L"pwd1_code", VK_RETURN, true},
        {"Enter in the second field", true, L"pwd2_code", VK_RETURN, true},
        {"another key in a field", true, L"pwd1_code", 'A', false},
        {"Enter on the button", true, L"ok_btn", VK_RETURN, false},
        {"Enter with no focus", true, nullptr, VK_RETURN, false},
        {"a dialog without the rule", false, L"pwd1_code", VK_RETURN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new frame for each case, so that focus set by one can't carry over to the next.
        Frame f(L"setpsd.xml", CDialogFrame::HitTest::ButtonOrOptionIsClient, false, c.rule);
        f.Open();
        if (c.focus) {
            f.Find(c.focus)->SetFocus();
            // Without this check, a field that failed to take focus would look like a key the rule
            // lets through.
            ASSERT_EQ(f.PaintManager().GetFocus(), f.Find(c.focus));
        }
        EXPECT_EQ(f.OnKeyDown(c.key, 0), c.swallowed);
        // Holds for the rows that aren't swallowed as well: Enter on the button doesn't close the
        // frame by way of OnKeyDown.
        EXPECT_FALSE(f.IsClosed());
    }
}

TEST_F(DialogFrame, MessageLabelShowsTheNewestTextUntilItsTimerClearsIt) {
    Frame f(L"setpsd.xml");
    f.Open();
    CControlUI* label = f.Find(L"msg_lab");
    ASSERT_FALSE(label->IsVisible());

    f.ShowMsg(L"两次输入的密码不一致");
    EXPECT_TRUE(label->IsVisible());
    EXPECT_EQ(label->GetText(), L"两次输入的密码不一致");
    EXPECT_TRUE(f.PaintManager().HasTimer(label, CDialogFrame::kMsgTimerId));

    // Replaces the text while the first message's timer is still set; both use the same timer id
    // on the same label, and one must still be set afterwards.
    f.ShowMsg(L"密码长度不能少于6位");
    EXPECT_EQ(label->GetText(), L"密码长度不能少于6位");
    EXPECT_TRUE(f.PaintManager().HasTimer(label, CDialogFrame::kMsgTimerId));

    // A timer of another control leaves the message; the label's own clears it.
    f.PaintManager().SendNotify(f.Find(L"ok_btn"), L"timer", CDialogFrame::kMsgTimerId);
    EXPECT_TRUE(label->IsVisible());
    // Sends the timer notification by hand, so the test needn't wait for the real interval.
    f.PaintManager().SendNotify(label, L"timer", CDialogFrame::kMsgTimerId);
    EXPECT_FALSE(label->IsVisible());
    EXPECT_EQ(label->GetText(), L"");
    // The timer has to end with the message, or it would go on firing at a hidden label.
    EXPECT_FALSE(f.PaintManager().HasTimer(label, CDialogFrame::kMsgTimerId));

    Frame noLabel(L"wait.xml");
    noLabel.Open();
    noLabel.ShowMsg(L"没有标签");  // nothing to show it in: nothing happens
}

TEST_F(DialogFrame, ClicksReachTheDialogByNameAndInitRunsOnce) {
    Frame f(L"viewpath.xml");
    f.Open();
    f.PaintManager().Click(uitest::Center(f.Find(L"close2_btn")));
    f.PaintManager().Click(uitest::Center(f.Find(L"open_install_btn")));
    EXPECT_EQ(f.clicks, (std::vector<std::wstring>{L"close2_btn", L"open_install_btn"}));
    // Open has already sent this once; the second notification must not run InitWindow again.
    f.PaintManager().SendWindowInit();
    EXPECT_EQ(f.inits, 1);
}

TEST_F(DialogFrame, DialogsAreCentredOnTheirOwner) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    Frame owner(L"wait.xml");
    owner.Create(nullptr, L"Quelora");
    owner.ShowWindow(true);
    // Away from the screen's origin, so a dialog placed at 0,0 instead of relative to its owner
    // would be noticed.
    owner.MoveWindow(100, 50);
    // The owner is 1200 x 800 at 100,50 and the payment window 511 x 337. Its left edge is 100 +
    // (1200 - 511) / 2 = 444 and its top 50 + (800 - 337) / 2 = 281, both halves rounded down;
    // adding its size gives 955 and 618.
    struct Case {
        const wchar_t* layout;
        UiRect expected;
    } cases[] = {
        {L"setpsd.xml", {100, 50, 1300, 850}},  // the owner's size: an exact overlay
        {L"pay.xml", {444, 281, 955, 618}},
    };
    for (const Case& c : cases) {
        Frame f(c.layout);
        f.Create(&owner, L"Quelora", 0x16C00000);
        f.ShowWindow(true);
        EXPECT_EQ(f.GetWindowRect(), c.expected) << uikit::Utf8(c.layout);
        // Closed before the next dialog opens over the same owner, and before the owner itself
        // closes.
        f.Close(0);
    }
    owner.Close(0);
}
