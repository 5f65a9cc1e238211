// The navigation container: "mouseenter" when the cursor comes into it,
// "mouseleave" only when the cursor has left its whole rectangle, not when
// it moves onto one of its children.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/ContainerExUI.h"
#include "uikit/Button.h"
#include "uikit/DialogBuilder.h"

namespace {

// Moves a synthetic cursor over a small control tree, without creating a window, and compares the
// hover notifications heard with the expected ones. Nav builds and lays out the tree and registers
// the recorder; Heard then reads and empties the record, so a check sees only what happened since
// the one before it. Parent logs the events that reach the root, which shows what the bar passes
// up when its mouse input is off. The last test repeats the hover check on the bar of main.xml.
class Parent : public CContainerUI {
public:
    void DoEvent(TEventUI& event) override {
        seen.push_back(event.Type);
        CContainerUI::DoEvent(event);
    }
    std::vector<UiEventType> seen;
};

// A 70 x 800 bar with two buttons at the left of a 1200 x 800 window.
struct Nav {
    Nav() {
        pm.SetInitSize(1200, 800);
        root = new Parent;
        bar = new CContainerExUI;
        bar->SetName(L"small_nav_layout");
        bar->SetFloatPos(UiRect{0, 0, 70, 800});
        for (int i = 0; i < 2; ++i) {
            auto* b = new CButtonUI;
            b->SetName(i == 0 ? L"all_game_btn" : L"all_app_btn");
            // The buttons cover y 96 to 136 and 146 to 186, both at x 15 to 55, so a point at x 5
            // is bare background and {35, 170} is on the second button.
            b->SetFloatPos(UiRect{15, 96 + 50 * i, 55, 136 + 50 * i});
            bar->Add(b);
        }
        root->Add(bar);
        pm.AttachDialog(root);
        pm.AddNotifier(&rec);
        pm.UpdateLayout();
    }
    std::vector<std::wstring> Heard() {
        std::vector<std::wstring> out;
        for (const auto& h : rec.heard)
            if (h.type == L"mouseenter" || h.type == L"mouseleave") out.push_back(h.type + L" " + h.sender);
        // Empties the whole record, including the notifications filtered out above; otherwise a
        // later check would hear earlier moves again.
        rec.heard.clear();
        return out;
    }
    CPaintManagerUI pm;
    uitest::Recorder rec;
    Parent* root;
    CContainerExUI* bar;
};

const std::wstring kEnter = L"mouseenter small_nav_layout";
const std::wstring kLeave = L"mouseleave small_nav_layout";
using Seq = std::vector<std::wstring>;

} // namespace

TEST(ContainerEx, ChildrenCountAsPartOfItsArea) {
    // Into the bar over its own background, or straight onto a button.
    for (UiPoint entry : {UiPoint{5, 400}, UiPoint{35, 116}}) {
        SCOPED_TRACE(entry.y);
        Nav n;
        n.pm.MouseMove(entry);
        EXPECT_EQ(n.Heard(), Seq{kEnter});
        // For the second entry point this is where the cursor already is, and that must stay
        // silent too.
        n.pm.MouseMove(UiPoint{35, 116});  // onto a button
        n.pm.MouseMove(UiPoint{35, 166});  // onto the other button
        n.pm.MouseMove(UiPoint{5, 400});   // back onto the background
        n.pm.MouseMove(UiPoint{35, 170});
        EXPECT_EQ(n.Heard(), Seq{}) << "neither leave nor enter while the cursor is over it or its children";
        n.pm.MouseMove(UiPoint{600, 400});  // out of the bar, from a button
        EXPECT_EQ(n.Heard(), Seq{kLeave});
        n.pm.MouseMove(UiPoint{700, 400});
        EXPECT_EQ(n.Heard(), Seq{}) << "exactly one leave";
    }
}

TEST(ContainerEx, LeavingFromItsBackgroundOrOutOfTheWindow) {
    Nav n;
    n.pm.MouseMove(UiPoint{5, 400});
    n.pm.MouseMove(UiPoint{600, 400});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(n.Heard(), (Seq{kEnter, kLeave}));

    // The second round expects a new enter, so the first leave must have reset the bar's hover
    // state.
    n.pm.MouseMove(UiPoint{35, 116});
    n.pm.MouseLeaveWindow();
    EXPECT_EQ(n.Heard(), (Seq{kEnter, kLeave}));
}

TEST(ContainerEx, WithoutMouseInputEventsGoToItsParent) {
    Nav n;
    n.bar->SetMouseEnabled(false);
    for (UiEventType type : {UiEventType::MouseEnter, UiEventType::MouseLeave, UiEventType::ButtonDown}) {
        TEventUI ev;
        ev.Type = type;
        ev.ptMouse = UiPoint{5, 400};
        // Handed straight to the bar, so the result doesn't depend on how the paint manager picks
        // a control under the cursor.
        n.bar->DoEvent(ev);
    }
    EXPECT_EQ(n.root->seen,
              (std::vector<UiEventType>{UiEventType::MouseEnter, UiEventType::MouseLeave, UiEventType::ButtonDown}));
    EXPECT_EQ(n.Heard(), Seq{});
}

TEST(ContainerEx, NamesItselfExactly) {
    CContainerExUI c;
    EXPECT_EQ(c.GetClass(), L"ContainerEx");
    EXPECT_EQ(c.GetInterface(L"ContainerEx"), &c);
    EXPECT_EQ(c.GetInterface(L"containerex"), nullptr);
    EXPECT_EQ(c.GetInterface(L"Container"), &c) << "still a container to the kit";
}

TEST(ContainerEx, TheMainWindowsNarrowBarIsOneHoverZone) {
    uitest::UseRealSkin();
    struct Callback : IDialogBuilderCallback {
        CControlUI* CreateControl(const std::wstring& name) override {
            return name == L"ContainerEx" ? new CContainerExUI : nullptr;
        }
    } callback;
    CPaintManagerUI pm;
    uitest::Recorder rec;
    CDialogBuilder builder;
    ASSERT_TRUE(pm.AttachDialog(builder.Create(L"main.xml", L"", &callback, &pm))) << builder.GetLastError();
    pm.AddNotifier(&rec);
    pm.UpdateLayout();
    CControlUI* bar = pm.FindControl(L"small_nav_layout");
    // If the callback hadn't supplied this class, the moves below would test an ordinary
    // container.
    ASSERT_NE(bar->GetInterface(L"ContainerEx"), nullptr);

    // Starts outside the bar, so that the move onto the first button is a real entry.
    pm.MouseMove(UiPoint{600, 450});
    pm.MouseMove(uitest::Center(pm.FindControl(L"all_game_btn")));
    pm.MouseMove(uitest::Center(pm.FindControl(L"add_btn")));
    pm.MouseMove(UiPoint{5, 450});
    pm.MouseMove(UiPoint{600, 450});
    Seq heard;
    for (const auto& h : rec.heard)
        if (h.type == L"mouseenter" || h.type == L"mouseleave") heard.push_back(h.type + L" " + h.sender);
    EXPECT_EQ(heard, (Seq{kEnter, kLeave}));
}
