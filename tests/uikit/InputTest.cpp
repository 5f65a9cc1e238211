// Input routing and notifications: clicks, focus, option groups, lists,
// combos, hover zones, and removal of controls while they notify.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/Edit.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"

namespace {

using Types = std::vector<std::wstring>;

struct Tree {
    explicit Tree(const wchar_t* layout) {
        kittest::UseFixtureSkin();
        CDialogBuilder builder;
        CControlUI* root = builder.Create(layout, L"", nullptr, &pm);
        EXPECT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
        pm.AddNotifier(&rec);
        pm.UpdateLayout();
    }
    UiPoint Center(const wchar_t* name) {
        UiRect r = pm.FindControl(name)->GetPos();
        return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    CPaintManagerUI pm;
    kittest::Recorder rec;
};

} // namespace

TEST(InputTest, ClickNotifiesOnlyForPressAndReleaseInside) {
    Tree t(L"layout.xml");
    t.pm.Click(t.Center(L"close_btn"));
    EXPECT_EQ(t.rec.Types(), (Types{L"setfocus", L"click"}));
    EXPECT_EQ(t.rec.Of(L"click"), (Types{L"close_btn"}));

    t.rec.Clear();
    t.pm.ButtonDown(t.Center(L"b1"));
    t.pm.MouseMove(UiPoint{200, 150});
    t.pm.ButtonUp(UiPoint{200, 150});
    EXPECT_EQ(t.rec.Types(), (Types{L"killfocus", L"setfocus"}));  // pressed, released elsewhere: no click

    t.rec.Clear();
    t.pm.FindControl(L"b2")->SetEnabled(false);
    t.pm.Click(t.Center(L"b2"));
    EXPECT_TRUE(t.rec.Of(L"click").empty());
    EXPECT_EQ(t.rec.Types(), (Types{L"killfocus"}));  // a disabled control takes no focus either

    t.rec.Clear();
    t.pm.Click(UiPoint{-5, -5});  // outside every control
    EXPECT_TRUE(t.rec.heard.empty());
}

TEST(InputTest, FocusMovesWithPressesAndHiding) {
    Tree t(L"layout.xml");
    t.pm.Click(t.Center(L"b1"));
    t.pm.Click(t.Center(L"close_btn"));
    ASSERT_EQ(t.rec.heard.size(), 5u);
    EXPECT_EQ(t.rec.heard[2].type, L"killfocus");
    EXPECT_EQ(t.rec.heard[2].sender, L"b1");
    EXPECT_EQ(t.rec.heard[3].type, L"setfocus");
    EXPECT_EQ(t.rec.heard[3].sender, L"close_btn");
    EXPECT_EQ(t.pm.GetFocus()->GetName(), L"close_btn");
    t.pm.FindControl(L"titlebar")->SetVisible(false);  // hiding a parent drops the focus
    EXPECT_EQ(t.pm.GetFocus(), nullptr);
}

TEST(InputTest, OptionGroupSelectsExclusivelyAfterTheClick) {
    Tree t(L"layout.xml");
    auto* a = static_cast<COptionUI*>(t.pm.FindControl(L"opt_a"));
    auto* b = static_cast<COptionUI*>(t.pm.FindControl(L"opt_b"));
    ASSERT_TRUE(a->IsSelected());
    bool selectedDuringClick = true;
    struct Probe : INotifyUI {
        COptionUI* b;
        bool* seen;
        void Notify(TNotifyUI& m) override {
            if (m.sType == L"click") *seen = b->IsSelected();
        }
    } probe;
    probe.b = b;
    probe.seen = &selectedDuringClick;
    t.pm.AddNotifier(&probe);

    t.pm.Click(t.Center(L"opt_b"));
    EXPECT_FALSE(selectedDuringClick);  // the window hears the click before the change
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_EQ(t.rec.Of(L"selectchanged"), (Types{L"opt_b"}));  // the cleared one stays quiet

    t.rec.Clear();
    t.pm.Click(t.Center(L"opt_b"));  // a group option stays selected
    EXPECT_TRUE(b->IsSelected());
    EXPECT_TRUE(t.rec.Of(L"selectchanged").empty());

    t.rec.Clear();
    a->Selected(true, false);  // in code, without notifying
    EXPECT_FALSE(b->IsSelected());
    EXPECT_TRUE(t.rec.heard.empty());
    t.pm.RemoveNotifier(&probe);
}

TEST(InputTest, OptionWithoutGroupToggles) {
    CPaintManagerUI pm;
    kittest::Recorder rec;
    CDialogBuilder builder;
    pm.AttachDialog(builder.CreateFromText("<Window size=\"50,50\"><Option name=\"check\"/></Window>", nullptr, &pm));
    pm.AddNotifier(&rec);
    auto* check = static_cast<COptionUI*>(pm.FindControl(L"check"));
    pm.Click(UiPoint{10, 10});
    EXPECT_TRUE(check->IsSelected());
    pm.Click(UiPoint{10, 10});
    EXPECT_FALSE(check->IsSelected());
    EXPECT_EQ(rec.Of(L"selectchanged"), (Types{L"check", L"check"}));
}

TEST(InputTest, ListRowsReportClickAndSelection) {
    Tree t(L"list.xml");
    auto* list = static_cast<CListUI*>(t.pm.FindControl(L"list"));
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_EQ(list->GetPos(), (UiRect{0, 0, 200, 76}));
    EXPECT_EQ(list->GetItemAt(0)->GetPos(), (UiRect{0, 0, 192, 30}));  // room for the default scroll bar

    t.pm.Click(UiPoint{10, 40});  // on the label of row 1: the press reaches the row
    ASSERT_EQ(t.rec.heard.size(), 3u);
    EXPECT_EQ(t.rec.heard[0].type, L"setfocus");
    EXPECT_EQ(t.rec.heard[1].type, L"itemclick");
    EXPECT_EQ(t.rec.heard[1].sender, L"row");
    EXPECT_EQ(t.rec.heard[2].type, L"itemselect");
    EXPECT_EQ(t.rec.heard[2].sender, L"list");
    EXPECT_EQ(t.rec.heard[2].wParam, 1);
    EXPECT_EQ(t.rec.heard[2].lParam, -1);
    EXPECT_EQ(list->GetCurSel(), 1);

    t.rec.Clear();
    t.pm.Click(UiPoint{165, 15});  // a button in a row is its own target
    EXPECT_EQ(t.rec.Of(L"click"), (Types{L"row_btn"}));
    EXPECT_TRUE(t.rec.Of(L"itemclick").empty());

    // The wheel scrolls by lines; rows move up and hit tests follow.
    t.pm.Wheel(UiPoint{10, 10}, true);
    EXPECT_EQ(list->GetScrollPos().cy, 20);
    EXPECT_EQ(list->GetItemAt(0)->GetPos().top, -20);
    list->SetScrollPos(UiSize{0, 1000});
    EXPECT_EQ(list->GetScrollPos().cy, 74);  // clamped to 5 x 30 - 76
    EXPECT_EQ(t.pm.FindControl(UiPoint{10, 60})->GetParent()->GetName(), L"row");
    EXPECT_EQ(list->GetItemIndex(t.pm.FindControl(UiPoint{10, 60})->GetParent()), 4);

    // Removing rows before the selection keeps it on the same row.
    EXPECT_TRUE(list->SelectItem(3));
    list->RemoveAt(0);
    EXPECT_EQ(list->GetCurSel(), 2);
    list->Remove(list->GetItemAt(2));
    EXPECT_EQ(list->GetCurSel(), -1);
}

TEST(InputTest, TabReachesTheListAsOneStopAndArrowsMoveItsSelection) {
    Tree t(L"list.xml");
    auto* list = static_cast<CListUI*>(t.pm.FindControl(L"list"));
    // The list, then the combo box: the rows' buttons are reached through the list.
    EXPECT_TRUE(t.pm.FocusNext(true));
    EXPECT_EQ(t.pm.GetFocus(), list);
    EXPECT_TRUE(t.pm.IsFocusRingShown());
    EXPECT_TRUE(t.pm.FocusNext(true));
    EXPECT_EQ(t.pm.GetFocus()->GetName(), L"sort");
    EXPECT_TRUE(t.pm.FocusNext(false));
    EXPECT_EQ(t.pm.GetFocus(), list);

    t.rec.Clear();
    const std::pair<int, int> steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 4}, {VK_DOWN, 4}, {VK_UP, 3}, {VK_HOME, 0}};
    for (const auto& [key, selected] : steps) {
        t.pm.KeyDown(key);
        EXPECT_EQ(list->GetCurSel(), selected) << key;
    }
    EXPECT_EQ(t.rec.Of(L"itemselect").size(), 5u) << "Down at the end selects nothing new";
    // A press of the mouse hides the ring again.
    t.pm.Click(UiPoint{10, 40});
    EXPECT_FALSE(t.pm.IsFocusRingShown());
}

TEST(InputTest, HandlerMayRemoveTheRowThatNotifies) {
    Tree t(L"list.xml");
    auto* list = static_cast<CListUI*>(t.pm.FindControl(L"list"));
    struct Clearer : INotifyUI {
        CListUI* list;
        void Notify(TNotifyUI& m) override {
            if (m.sType == L"itemclick" || m.sType == L"click") list->RemoveAll();
        }
    } clearer;
    clearer.list = list;
    t.pm.AddNotifier(&clearer);
    t.pm.Click(UiPoint{10, 10});  // the row and its label go away while they are handled
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(t.pm.FindControl(L"row"), nullptr);
    EXPECT_EQ(t.pm.FindControl(L"row_label"), nullptr);
    t.pm.MouseMove(UiPoint{10, 10});
    t.pm.Click(UiPoint{10, 10});
    t.pm.RemoveNotifier(&clearer);
}

TEST(InputTest, ComboSelectionReportsItemSelect) {
    Tree t(L"list.xml");
    auto* combo = static_cast<CComboUI*>(t.pm.FindControl(L"sort"));
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_TRUE(combo->SelectItem(2));
    EXPECT_EQ(combo->GetText(), L"更新时间排序");
    EXPECT_TRUE(combo->SelectItem(2));  // the same item again: nothing new
    EXPECT_FALSE(combo->SelectItem(3));
    ASSERT_EQ(t.rec.Of(L"itemselect"), (Types{L"sort"}));
    EXPECT_EQ(t.rec.heard.back().wParam, 2);
    t.pm.Wheel(t.Center(L"sort"), false);
    EXPECT_EQ(combo->GetCurSel(), 1);
    // Items of a combo are not part of the window's surface.
    EXPECT_EQ(t.pm.FindControl(t.Center(L"sort")), combo);
}

namespace {

// A container registered as a hover zone; it records what it hears.
class ZoneBox : public CContainerUI {
public:
    void DoInit() override { m_pManager->AddHoverZone(this); }
    void DoEvent(TEventUI& e) override {
        if (e.Type == UiEventType::MouseEnter) heard.push_back(L"enter");
        if (e.Type == UiEventType::MouseLeave) heard.push_back(L"leave");
        CContainerUI::DoEvent(e);
    }
    Types heard;
};

} // namespace

TEST(InputTest, AHoverZoneHearsThePointerCrossItsEdgeWhateverChildIsUnderIt) {
    CPaintManagerUI pm;
    auto* root = new CContainerUI;
    auto* box = new ZoneBox;
    box->SetFloatPos(UiRect{0, 0, 100, 100});
    auto* btn = new CButtonUI;
    btn->SetFloatPos(UiRect{10, 10, 50, 50});
    box->Add(btn);
    root->Add(box);
    pm.SetInitSize(200, 100);
    pm.AttachDialog(root);
    const bool hot = true;
    struct Step {
        UiPoint to;
        Types heard;
        bool buttonHot;
    } steps[] = {
        {{20, 20}, {L"enter"}, hot},  // straight onto the child
        {{30, 30}, {}, hot},
        {{80, 80}, {}, !hot},  // onto the zone's own background
        {{20, 20}, {}, hot},
        {{150, 50}, {L"leave"}, !hot},  // out, from the child
        {{160, 50}, {}, !hot},
        {{80, 80}, {L"enter"}, !hot},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.to.x << "," << s.to.y);
        box->heard.clear();
        pm.MouseMove(s.to);
        EXPECT_EQ(box->heard, s.heard);
        EXPECT_EQ((btn->GetButtonState() & UISTATE_HOT) != 0, s.buttonHot) << "the child hovers as before";
    }
    box->heard.clear();
    pm.MouseLeaveWindow();
    pm.MouseLeaveWindow();
    EXPECT_EQ(box->heard, Types{L"leave"});

    // A zone shown under a pointer that then leaves the window without moving
    // hears it come and go; a hidden zone hears nothing.
    box->SetVisible(false);
    box->heard.clear();
    pm.MouseMove(UiPoint{80, 80});
    box->SetVisible(true);
    pm.MouseLeaveWindow();
    EXPECT_EQ(box->heard, (Types{L"enter", L"leave"}));
}

TEST(InputTest, EditReportsOnlyUserChanges) {
    CPaintManagerUI pm;
    kittest::Recorder rec;
    CDialogBuilder builder;
    pm.AttachDialog(builder.CreateFromText(
        "<Window size=\"100,30\"><RichEdit name=\"pwd\" password=\"true\" maxchar=\"5\" tipvalue=\"请输入密码\"/></Window>",
        nullptr, &pm));
    pm.AddNotifier(&rec);
    auto* edit = static_cast<CEditUI*>(pm.FindControl(L"pwd"));
    EXPECT_EQ(edit->GetClass(), L"RichEdit");
    EXPECT_NE(edit->GetInterface(L"Edit"), nullptr);
    EXPECT_TRUE(edit->IsPasswordMode());
    EXPECT_EQ(edit->GetMaxChar(), 5);
    EXPECT_EQ(edit->GetTipValue(), L"请输入密码");
    edit->SetText(L"abc");
    EXPECT_TRUE(rec.heard.empty());
    edit->OnUserTextChanged(L"abcd");
    edit->OnUserTextChanged(L"abcd");  // no change, no notification
    EXPECT_EQ(rec.Of(L"textchanged"), (Types{L"pwd"}));
    EXPECT_EQ(edit->GetText(), L"abcd");
}

TEST(InputTest, WindowInitIsSentOnce) {
    Tree t(L"layout.xml");
    t.pm.SendWindowInit();
    t.pm.SendWindowInit();
    EXPECT_EQ(t.rec.Of(L"windowinit"), (Types{L"root"}));
}

TEST(InputTest, MeasuredTextWrapsInANarrowWidth) {
    CPaintManagerUI pm;
    pm.AddFont(0, L"WenQuanYi Micro Hei", 14, false, false, false);
    std::wstring text = L"退出登录后我们还会继续保持您的账户数据，记得常回来看看哦";
    UiSize one = pm.MeasureText(text, 0, 0, UITEXT_SINGLELINE);
    UiSize wrapped = pm.MeasureText(text, 0, 100, UITEXT_WORDBREAK);
    EXPECT_GT(one.cx, 200);
    EXPECT_LE(wrapped.cx, 100);
    EXPECT_GE(wrapped.cy, one.cy * 3);
    EXPECT_EQ(pm.MeasureText(L"", 0, 100, 0), (UiSize{0, 0}));
}
