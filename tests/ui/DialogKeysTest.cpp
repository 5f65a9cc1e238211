// The keyboard in every dialog of the client, in real windows under Xvfb with
// key presses delivered by GTK: Tab and Shift+Tab move a visible focus ring
// over what takes input, Space presses the focused button, Enter the focused
// or the default one, and Escape is the dialog's cancel or close.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountDialogTest.h"
#include "core/MsgBoxWnd.h"
#include "install/SetPathWnd.h"
#include "install/SetPluginPathWnd.h"
#include "ui/LoginWnd.h"
#include "ui/LogoutWnd.h"
#include "ui/PayWnd.h"
#include "ui/PopupWebWnd.h"
#include "ui/SetPsdWnd.h"
#include "ui/UiTestSupport.h"
#include "ui/ViewPathWnd.h"
#include "ui/WaitWnd.h"
#include "uikit/ViewImageWnd.h"

namespace uitest {
namespace {

// Opens real dialogs one at a time, sends them key presses and checks the focus and close code
// that result. Dialogs() holds a factory for each dialog, Show creates the window and waits until
// it is mapped, and Press sends the keys and reports the outcome, so Show has to come first. One
// test takes the whole list through Tab, Shift+Tab and Escape; the other picks entries by index
// for Space and Enter.
constexpr int kStillOpen = -1;

struct Key {
    unsigned keyval;
    unsigned state = 0;
};
const Key kTab{GDK_KEY_Tab};
// With Shift held, X keymaps normally turn Tab into this separate key value, so sending
// GDK_KEY_Tab with the shift mask would not imitate a real Shift+Tab.
const Key kBackTab{GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK};
const Key kEnter{GDK_KEY_Return};
const Key kSpace{GDK_KEY_space};
const Key kEscape{GDK_KEY_Escape};

class DialogKeysTest : public AccountDialogTest {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        AccountDialogTest::SetUp();
        SignInForPayment();  // the payment window orders as it opens
    }

    // Every dialog of the client, made afresh for each use.
    struct Dialog {
        const char* name;
        std::function<std::unique_ptr<CDialogFrame>()> make;
        bool hasInput = true;  // anything Tab can reach
    };
    // The order matters: the Space and Enter cases refer to the first three entries by index, so a
    // new dialog belongs after them. The factories capture the fixture and may be called only
    // while it lives.
    std::vector<Dialog> Dialogs() {
        return {
            {"message box", [] { return std::make_unique<CMsgBoxWnd>(L"提示", L"确定要卸载吗？", 2, L"确定", L"取消"); }},
            {"path view",
             [] { return std::make_unique<CViewPathWnd>(L"/home/u/下载/a.zip", L"/home/u/游戏/a", true); }},
            {"web pop-up", [this] { return std::make_unique<CPopupWebWnd>(platform::FromUtf8(standin().Url("/pages/buy.html")), 0); }},
            {"game folders", [this] { return std::make_unique<CSetPathWnd>(0, &download, &install, L"魔兽世界"); }},
            {"plugin folders",
             [this] { return std::make_unique<CSetPluginPathWnd>(0, &download, &install, &exe, L"魔兽世界"); }},
            {"wait", [] { return std::make_unique<CWaitWnd>(12345); }, false},
            {"picture", [] { return std::make_unique<CViewImageWnd>(L"none.png"); }},
            {"password", [] { return std::make_unique<CSetPsdWnd>(); }},
            {"sign-in", [] { return std::make_unique<CLoginWnd>(); }},
            {"sign-out", [] { return std::make_unique<CLogoutWnd>(); }},
            {"payment", [this] { return std::make_unique<CPayWnd>(L"1", L"501", &payTimes); }},
        };
    }

    // The dialog shown (not modal: the test goes on beside it).
    static void Show(CDialogFrame& dialog) {
        ASSERT_NE(dialog.Create(nullptr, L"Quelora", 0x16C00000), nullptr);
        dialog.ShowWindow(true);
        // Creating and showing the window only asks for it; it is mapped once the main loop has
        // run, and the key presses need it on screen.
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(dialog.GetHWND()); }));
        uitest::Pump(30);
    }
    // Presses keys until the dialog closes; its close code, or kStillOpen.
    static int Press(CDialogFrame& dialog, const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            // A key may close the dialog before the list is used up; the remaining keys are then
            // dropped and the close code is kept.
            if (dialog.IsClosed()) break;
            uitest::SendKey(dialog.GetHWND(), k.keyval, k.state);
            uitest::Pump(10);
        }
        return dialog.IsClosed() ? dialog.GetCloseCode() : kStillOpen;
    }
    static std::wstring Focused(CDialogFrame& dialog) {
        CControlUI* c = dialog.PaintManager().GetFocus();
        return c ? c->GetName() : L"(none)";
    }

    // The folder and payment dialogs get the addresses of these, so they are members that outlive
    // each dialog rather than locals of a factory.
    std::wstring download = L"/tmp/d", install = L"/tmp/i", exe;
    int payTimes = 0;
};

TEST_F(DialogKeysTest, TabShowsARingThatShiftTabTakesBackAndEscapeEndsEveryDialog) {
    for (const Dialog& d : Dialogs()) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<CDialogFrame> dialog = d.make();
        Show(*dialog);
        CPaintManagerUI& pm = dialog->PaintManager();
        // Focus alone doesn't show the ring: the message box opens with its OK button focused and
        // still has none here.
        EXPECT_FALSE(pm.IsFocusRingShown()) << "no ring before the keyboard moves";
        EXPECT_EQ(Press(*dialog, {kTab}), kStillOpen);
        if (!d.hasInput) {
            // With nothing to reach, Tab must leave the focus empty, yet Escape still has to close
            // the dialog with code 0.
            EXPECT_EQ(pm.GetFocus(), nullptr);
            EXPECT_EQ(Press(*dialog, {kEscape}), 0);
            continue;
        }
        const std::wstring first = Focused(*dialog);
        EXPECT_TRUE(pm.IsFocusRingShown());
        EXPECT_FALSE(pm.FocusRingRect().IsEmpty()) << platform::ToUtf8(first);
        EXPECT_EQ(Press(*dialog, {kTab, kBackTab}), kStillOpen);
        EXPECT_EQ(Focused(*dialog), first) << "Shift+Tab goes back where Tab came from";
        // The ring is drawn in the window's pixels around the focused control.
        EXPECT_TRUE(uitest::PumpUntilDrawn(dialog->GetHWND()));
        uitest::SaveWindowShot(dialog->GetHWND(), std::string("keys-ring-") + d.name);
        EXPECT_EQ(Press(*dialog, {kEscape}), 0);
    }
}

TEST_F(DialogKeysTest, SpaceAndEnterPressTheFocusedOrTheDefaultButton) {
    struct Case {
        const char* what;
        size_t dialog;  // index into Dialogs()
        // The message box rows rely on its Tab order. From OK, focused at opening, one Tab reaches
        // the close button (code 0) and a second reaches cancel (code 2), while Shift+Tab from OK
        // goes directly to cancel.
        std::vector<Key> keys;
        int code;
    } cases[] = {
        {"box: Enter is OK", 0, {kEnter}, 1},
        {"box: Space presses the OK button, focused when it opens", 0, {kSpace}, 1},
        {"box: Shift+Tab to cancel, Space", 0, {kBackTab, kSpace}, 2},
        {"box: Tab round to cancel, Enter presses it", 0, {kTab, kTab, kEnter}, 2},
        {"box: Tab to the close button, Space", 0, {kTab, kSpace}, 0},
        {"box: other keys do nothing", 0, {Key{GDK_KEY_a}, Key{GDK_KEY_F5}}, kStillOpen},
        {"path view: Enter is close", 1, {kEnter}, CViewPathWnd::kClose},
        {"path view: Shift+Tab to already uninstalled, Space", 1, {kBackTab, kSpace}, CViewPathWnd::kAlreadyUninstalled},
        {"path view: Enter in an edit is still close", 1, {kTab, kTab, kEnter}, CViewPathWnd::kClose},
        {"path view: Space in an edit types", 1, {kTab, kTab, kSpace}, kStillOpen},
        {"web pop-up: Tab to its close button, Enter", 2, {kTab, kEnter}, 0},
        {"web pop-up: Enter alone does nothing", 2, {kEnter}, kStillOpen},
    };
    const std::vector<Dialog> dialogs = Dialogs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CDialogFrame> dialog = dialogs[c.dialog].make();
        Show(*dialog);
        // The message is built only when the check fails, after the keys were sent, so it names
        // where the focus ended up.
        EXPECT_EQ(Press(*dialog, c.keys), c.code) << "focus on " << platform::ToUtf8(Focused(*dialog));
        // Cases that expect kStillOpen leave their window up; it is closed here so that it isn't
        // still open beside the next case's dialog.
        if (!dialog->IsClosed()) dialog->Close(kStillOpen);
    }
}

} // namespace
} // namespace uitest
