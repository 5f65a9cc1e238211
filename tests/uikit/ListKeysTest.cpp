// The keyboard inside lists and scrolled containers: Tab and the arrows go
// into the selected row's controls and out again, Enter, Space and the menu
// key press what they mean for a row, a control that goes away hands the
// focus back to its list, and Tab reaches controls scrolled out of view and
// skips those a floating panel covers.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "uikit/Button.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"

namespace {

using Names = std::vector<std::wstring>;

// Row 0 is an add-on: a check box, "安装" (and "查看" in its place, hidden)
// and a menu arrow. Row 1 a program: its arrow comes before its start
// button in the layout, after it as it is read. Row 2 holds a label alone.
constexpr const char* kKeyRows = R"(<Window size="400,200">
  <VerticalLayout>
    <Button name="before" height="20"/>
    <List name="list" vscrollbar="true">
      <ListContainerElement name="addon" height="40">
        <Option name="check" float="true" pos="10,14,21,25"/>
        <Label name="title0" text="框架" float="true" pos="30,0,240,40"/>
        <Button name="install" text="安装" float="true" pos="250,8,320,32"/>
        <Button name="view" text="查看" float="true" pos="250,8,320,32" visible="false"/>
        <Button name="arrow0" menu="true" float="true" pos="322,8,336,32"/>
      </ListContainerElement>
      <ListContainerElement name="program" height="40">
        <Label text="工具" float="true" pos="30,0,240,40"/>
        <Button name="arrow1" menu="true" float="true" pos="322,8,336,32"/>
        <Button name="start" text="启动" float="true" pos="250,8,320,32"/>
      </ListContainerElement>
      <ListContainerElement name="plain" height="40">
        <Label text="说明" float="true" pos="30,0,240,40"/>
      </ListContainerElement>
    </List>
    <Button name="after" height="20"/>
  </VerticalLayout>
</Window>)";

struct KeyTree : kittest::TextTree {
    explicit KeyTree(const char* layout) : TextTree(layout) {
        list = static_cast<CListUI*>(pm.FindControl(L"list") ? pm.FindControl(L"list")->GetInterface(L"List") : nullptr);
    }
    std::wstring Focused() const { return pm.GetFocus() ? pm.GetFocus()->GetName() : L"(none)"; }
    // The stops Tab (or Shift+Tab) visits from where the focus is.
    Names Walk(bool forward, int steps) {
        Names seen;
        for (int i = 0; i < steps; ++i) {
            pm.FocusNext(forward);
            seen.push_back(Focused());
        }
        return seen;
    }
    // What a key pressed on the focused control made the window hear, focus changes aside.
    Names Press(int key, unsigned state = 0) {
        rec.Clear();
        pm.KeyDown(key, state);
        Names heard;
        for (const kittest::Heard& h : rec.heard)
            if (h.type != L"setfocus" && h.type != L"killfocus") heard.push_back(h.type + L":" + h.sender);
        return heard;
    }
    CListUI* list = nullptr;
};

UiRect RingAround(UiRect rc, int by) { return UiRect{rc.left - by, rc.top - by, rc.right + by, rc.bottom + by}; }

} // namespace

TEST(ListKeysTest, TabAndTheArrowsGoThroughTheSelectedRowAndOutAgain) {
    KeyTree t(kKeyRows);
    EXPECT_EQ(t.Walk(true, 3), (Names{L"before", L"list", L"after"})) << "no row selected: the list is one stop";
    t.pm.FocusNext(false);
    t.pm.KeyDown(VK_DOWN);
    ASSERT_EQ(t.list->GetCurSel(), 0);
    EXPECT_EQ(t.Walk(true, 4), (Names{L"check", L"install", L"arrow0", L"after"}));
    EXPECT_EQ(t.Walk(false, 1), (Names{L"list"})) << "coming back, Shift+Tab stops on the list first";

    // Right and Left go along the row and stay inside the list.
    const std::pair<int, const wchar_t*> arrows[] = {{VK_RIGHT, L"check"}, {VK_RIGHT, L"install"},
                                                     {VK_RIGHT, L"arrow0"}, {VK_RIGHT, L"arrow0"},
                                                     {VK_LEFT, L"install"}, {VK_LEFT, L"check"},
                                                     {VK_LEFT, L"list"},    {VK_LEFT, L"list"}};
    for (const auto& [key, focused] : arrows) {
        t.pm.KeyDown(key);
        EXPECT_EQ(t.Focused(), focused) << key;
    }
    // The ring hugs the control it is on.
    t.pm.KeyDown(VK_RIGHT);
    t.pm.KeyDown(VK_RIGHT);
    ASSERT_EQ(t.Focused(), L"install");
    EXPECT_TRUE(t.pm.IsFocusRingShown());
    EXPECT_EQ(t.pm.FocusRingRect(), RingAround(t.pm.FindControl(L"install")->GetPos(), 2));

    // Down from a control of the row selects the next row and takes the
    // focus back to the list, whose next row is read left to right.
    t.pm.KeyDown(VK_DOWN);
    EXPECT_EQ(t.list->GetCurSel(), 1);
    EXPECT_EQ(t.Focused(), L"list");
    EXPECT_EQ(t.Walk(true, 3), (Names{L"start", L"arrow1", L"after"}));
    // A row without controls adds no stop.
    t.list->SelectItem(2);
    t.list->SetFocus();
    EXPECT_EQ(t.Walk(true, 1), (Names{L"after"}));
}

TEST(ListKeysTest, EnterSpaceAndTheMenuKeyPressWhatTheyMeanForTheRow) {
    struct Case {
        const char* what;
        int row;
        int key;
        unsigned state;
        Names heard;
    } cases[] = {
        {"Enter: the main button", 0, VK_RETURN, 0, {L"click:install"}},
        {"Space: the check box", 0, VK_SPACE, 0, {L"click:check", L"selectchanged:check"}},
        {"the menu key: the button that opens the row's menu", 0, VK_APPS, 0, {L"click:arrow0"}},
        {"Shift+F10 as the menu key", 0, VK_F10, UIKEY_SHIFT, {L"click:arrow0"}},
        {"F10 alone: nothing", 0, VK_F10, 0, {}},
        {"Enter: the first button as read, not the first in the layout", 1, VK_RETURN, 0, {L"click:start"}},
        {"Space without a check box: the row, as a click on it", 1, VK_SPACE, 0, {L"itemclick:program"}},
        {"a row with no button: Enter does nothing", 2, VK_RETURN, 0, {}},
        {"a row with no menu: the menu key does nothing", 2, VK_APPS, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyTree t(kKeyRows);
        t.list->SelectItem(c.row);
        t.pm.SetKeyboardFocus(t.list);
        EXPECT_EQ(t.Press(c.key, c.state), c.heard);
    }

    // "查看" in place of "安装" once installed; a key that reaches the list
    // from a control of a row acts on that row.
    KeyTree t(kKeyRows);
    t.pm.FindControl(L"install")->SetVisible(false);
    t.pm.FindControl(L"view")->SetVisible(true);
    t.list->SelectItem(1);
    t.pm.FindControl(L"title0")->SetFocus();  // as a press on the row's text does
    EXPECT_EQ(t.Press(VK_RETURN), (Names{L"click:view"}));
    EXPECT_EQ(t.Press(VK_APPS), (Names{L"click:arrow0"}));
}

TEST(ListKeysTest, AControlThatGoesAwayHandsTheFocusBackToItsList) {
    KeyTree t(kKeyRows);
    t.list->SelectItem(0);
    t.pm.SetKeyboardFocus(t.list);
    struct Case {
        const char* what;
        const wchar_t* focused;
        std::function<void()> away;
        const wchar_t* then;
    } cases[] = {
        {"hidden (an install starts)", L"install", [&] { t.pm.FindControl(L"install")->SetVisible(false); }, L"list"},
        {"its row hidden", L"arrow0", [&] { t.list->GetItemAt(0)->SetVisible(false); }, L"list"},
        {"removed with its row", L"start", [&] { t.list->RemoveAt(1); }, L"list"},
        {"its list hidden", L"list", [&] { t.list->SetVisible(false); }, L"(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.pm.FindControl(c.focused)->SetFocus();
        ASSERT_EQ(t.Focused(), c.focused);
        c.away();
        EXPECT_EQ(t.Focused(), c.then);
        if (t.pm.GetFocus()) {
            EXPECT_TRUE(t.pm.GetFocus()->IsFocused());
        }
    }
    EXPECT_EQ(t.Walk(true, 1), (Names{L"before"})) << "Tab goes on from there";
}

TEST(ListKeysTest, TabReachesWhatAScrolledContainerHoldsOutOfViewAndShowsIt) {
    // Six panels of 40 in a view of 100: four were never laid out.
    std::string layout = R"(<Window size="200,100"><VerticalLayout name="box" vscrollbar="true">)";
    for (int i = 0; i < 6; ++i)
        layout += "<Container height=\"40\"><Button name=\"b" + std::to_string(i) + "\" float=\"true\" pos=\"10,8,90,32\"/></Container>";
    layout += "</VerticalLayout></Window>";
    KeyTree t(layout.c_str());
    const Names expected{L"b0", L"b1", L"b2", L"b3", L"b4", L"b5", L"b0"};
    for (const std::wstring& name : expected) {
        t.pm.FocusNext(true);
        ASSERT_EQ(t.Focused(), name);
        const UiRect button = t.pm.GetFocus()->GetPos();
        EXPECT_EQ(t.pm.FocusRingRect(), RingAround(button, 2)) << "scrolled into view whole";
        EXPECT_EQ(t.pm.FindControl(UiPoint{50, (button.top + button.bottom) / 2}), t.pm.GetFocus());
    }
}

TEST(ListKeysTest, TabSkipsWhatAFloatingPanelCoversWhole) {
    KeyTree t(R"(<Window size="300,200"><Container>
      <Button name="a" float="true" pos="10,10,90,40"/>
      <Button name="b" float="true" pos="10,100,90,130"/>
      <Button name="c" float="true" pos="150,100,290,130"/>
      <Container name="panel" float="true" pos="0,60,140,200" bkcolor="#FF202020">
        <Button name="ok" float="true" pos="20,80,120,110"/>
      </Container>
    </Container></Window>)");
    EXPECT_EQ(t.Walk(true, 4), (Names{L"a", L"c", L"ok", L"a"}));
    t.pm.FindControl(L"panel")->SetVisible(false);
    EXPECT_EQ(t.Walk(true, 3), (Names{L"b", L"c", L"a"}));
}
