// What a screen reader finds in a window the kit draws, read through ATK as
// the accessibility bridge reads it: an object per control that means
// something (layout containers and hidden controls left out), its role,
// name, states and signals; the click that does what a mouse click does;
// the rows of a long list made as they are asked for; objects that go with
// their controls.
#include <gtest/gtest.h>

#include <atk/atk.h>

#include <memory>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "uikit/Accessible.h"
#include "uikit/Button.h"
#include "uikit/ChildBuilder.h"
#include "uikit/DialogBuilder.h"
#include "uikit/Edit.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"
#include "uikit/ScrollBar.h"

namespace a11ytest {

// Builds small control trees from layout text or in code, reads the AtkObjects made for them
// through plain ATK calls, and compares what they say with what the controls hold. Two fixtures do
// the set-up: Tree parses a layout, and LongList fills a list whose rows share a builder that
// makes their children on demand. Both attach the root, run a layout pass and then ask the paint
// manager for the objects, in that order. Actions asked through ATK are queued, so a test calls
// Pump before it looks for their notifications in the recorder; changes of state, name or value
// made directly on a control are checked without it.
std::string Name(AtkObject* o) {
    const char* n = atk_object_get_name(o);
    return n ? n : "";
}

// atk_role_get_name gives the untranslated name, such as "push button", so the expected strings
// hold in every locale.
std::string RoleName(AtkObject* o) { return atk_role_get_name(atk_object_get_role(o)); }

// ATK hands the state set over with a reference of the caller's. The answer is copied out before
// that reference is dropped, and the set is not touched afterwards.
bool HasState(AtkObject* o, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(o);
    const bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

// "role 'name'" of each child, in order.
std::vector<std::string> Children(AtkObject* o) {
    std::vector<std::string> out;
    for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
        // The child comes with a reference that belongs to this loop and is released once its text
        // is copied. Only direct children are listed: what lies deeper needs a call on the child.
        AtkObject* child = atk_object_ref_accessible_child(o, i);
        out.push_back(RoleName(child) + " '" + Name(child) + "'");
        g_object_unref(child);
    }
    return out;
}

// A child found by role and name below o (depth first); not referenced.
AtkObject* Find(AtkObject* o, AtkRole role, const std::string& name) {
    // A child is tested before its own descendants, and o itself is never tested. The first match
    // in layout order wins, so a label and a field with the same name are told apart by role.
    for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(o, i);
        g_object_unref(child);  // the tree keeps its own reference
        if (atk_object_get_role(child) == role && Name(child) == name) return child;
        if (AtkObject* below = Find(child, role, name)) return below;
    }
    return nullptr;
}

// Runs what is ready on the default main context and returns when nothing more is, without
// blocking. Clicks asked through atk_action_do_action are delivered here, and so are the
// children-changed signals the tests wait for.
void Pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A window's controls without a real window. The root and top pointers are borrowed: nothing here
// deletes or unreferences them, and they are of use only while pm lives.
struct Tree {
    explicit Tree(const char* layout) {
        CDialogBuilder builder;
        root = builder.CreateFromText(layout, nullptr, &pm);
        // GoogleTest's fatal assertions cannot be used in a constructor, so a layout that does not
        // parse is reported with the builder's own error text through EXPECT_NE.
        EXPECT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
        pm.AddNotifier(&rec);
        // Layout runs before the objects are made, so positions and sizes are settled when the
        // first question is asked.
        pm.UpdateLayout();
        top = pm.MakeAccessibles(nullptr)->Top();
    }
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
    AtkObject* top = nullptr;
    kittest::Recorder rec;
};

// The controls differ in where their name comes from: own text, prompt, tooltip, accessible-name
// or the caption beside them. They differ in role too: an Option without a group reads as a check
// box, one with a group as a radio button, and accessible-role="tab" overrides both. Changing or
// reordering a control changes the expected lists and the index checked below.
const char* kDialog = R"(<Window size="400,300">
  <VerticalLayout>
    <HorizontalLayout height="30">
      <Label text="设置密码" width="70"/>
      <Edit name="pwd1" password="true" prompttext="请输入密码"/>
    </HorizontalLayout>
    <Edit name="phone" prompttext="请输入手机号码" height="30"/>
    <Edit name="area" text="86" accessible-name="国家区号" height="30"/>
    <HorizontalLayout height="30">
      <Button name="close_btn" tooltip="关闭" width="24"/>
      <Button name="help_btn" accessible-name="帮助" width="24"/>
      <Button name="login_btn" text="登录" width="80"/>
      <Button name="hidden_btn" text="隐藏" visible="false" width="80"/>
      <Option name="remember" text="记住密码" width="80"/>
      <Option name="pay_a" group="pay" text="支付宝支付" selected="true" width="80"/>
      <Option name="pay_b" group="pay" text="微信支付" width="80"/>
    </HorizontalLayout>
    <HorizontalLayout height="30" accessible-role="tablist" accessible-name="页面">
      <Option name="tab_a" group="tabs" text="游戏" accessible-role="tab" selected="true" width="60"/>
      <Option name="tab_b" group="tabs" text="插件" accessible-role="tab" width="60"/>
    </HorizontalLayout>
    <Control bkimage="logo.png" height="20"/>
    <Label name="empty_lab" height="20"/>
    <Text text="欢迎使用" height="20"/>
  </VerticalLayout>
</Window>)";

TEST(AccessibleTree, ControlsAreObjectsByKindNamedAsAReaderNeedsThem) {
    Tree t(kDialog);
    // Layout containers, the picture without a name, the empty label and the
    // hidden button are no objects; the rest in layout order.
    EXPECT_EQ(Children(t.top), (std::vector<std::string>{
                                   "label '设置密码'",
                                   "password text '设置密码'",  // named by its caption
                                   "text '请输入手机号码'",     // by its prompt
                                   "text '国家区号'",           // by the layout
                                   "push button '关闭'",        // by its tooltip
                                   "push button '帮助'",
                                   "push button '登录'",
                                   "check box '记住密码'",
                                   "radio button '支付宝支付'",
                                   "radio button '微信支付'",
                                   "page tab list '页面'",
                                   "label '欢迎使用'",
                               }));
    AtkObject* tabs = Find(t.top, ATK_ROLE_PAGE_TAB_LIST, "页面");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(Children(tabs), (std::vector<std::string>{"page tab '游戏'", "page tab '插件'"}));
    // The tab is found from the top through the tab list, and its parent is the tab list's object,
    // not the top: a container marked with a role takes its place in the tree.
    EXPECT_EQ(atk_object_get_parent(Find(t.top, ATK_ROLE_PAGE_TAB, "插件")), tabs);
    // The index counts objects, not controls: label 0, password 1, two text fields 2 and 3, close
    // 4, help 5, login 6. The layouts around them take no number.
    EXPECT_EQ(atk_object_get_index_in_parent(Find(t.top, ATK_ROLE_PUSH_BUTTON, "登录")), 6);

    AtkObject* pay = Find(t.top, ATK_ROLE_RADIO_BUTTON, "支付宝支付");
    EXPECT_TRUE(HasState(pay, ATK_STATE_CHECKED));
    EXPECT_TRUE(HasState(pay, ATK_STATE_ENABLED));
    EXPECT_TRUE(HasState(pay, ATK_STATE_FOCUSABLE));
    EXPECT_FALSE(HasState(Find(t.top, ATK_ROLE_CHECK_BOX, "记住密码"), ATK_STATE_CHECKED));
    // The chosen tab says SELECTED where the chosen radio button above says CHECKED, though both
    // are Option controls with selected="true".
    EXPECT_TRUE(HasState(Find(t.top, ATK_ROLE_PAGE_TAB, "游戏"), ATK_STATE_SELECTED));
    // A password is never read out, only its length.
    AtkObject* pwd = Find(t.top, ATK_ROLE_PASSWORD_TEXT, "设置密码");
    // Six letters are set and six bullets must come back. An end offset of -1 asks ATK for the
    // text up to its end, and the returned string is the caller's to free.
    static_cast<CEditUI*>(t.pm.FindControl(L"pwd1"))->SetText(L"secret");
    gchar* shown = atk_text_get_text(ATK_TEXT(pwd), 0, -1);
    EXPECT_EQ(std::string(shown), "●●●●●●");
    g_free(shown);
}

// What the layout says a group of controls is: a pop-up menu, a column of
// rows built by the window; and the controls named by what they show or by
// the label above them.
const char* kMarked = R"(<Window size="400,400">
  <VerticalLayout>
    <VerticalLayout name="apps" accessible-role="list" accessible-name="应用列表" height="100">
      <HorizontalLayout height="40">
        <Control width="40" bkimage="icon.png"/>
        <Label text="Ravo加速器" width="120"/>
        <Button name="get_btn" text="下载" width="60"/>
      </HorizontalLayout>
    </VerticalLayout>
    <List name="pics" accessible-name="图片列表" height="60">
      <ListContainerElement height="40"><Button name="pic" accessible-name="图片1"/></ListContainerElement>
    </List>
    <Label text="更新说明" height="20"/>
    <VerticalLayout height="60" inset="8,8,8,8">
      <RichEdit name="notes" readonly="true" multiline="true" text="修复了若干问题"/>
    </VerticalLayout>
    <VerticalLayout name="row_menu" accessible-role="menu" accessible-name="本地插件菜单" float="true" pos="0,300,120,370">
      <Button name="reinstall" accessible-role="menuitem" text="重装插件" height="34"/>
      <Button name="remove" accessible-role="menuitem" text="删除插件" height="34"/>
    </VerticalLayout>
  </VerticalLayout>
</Window>)";

TEST(AccessibleTree, AMenuReadsAsAMenuWhoseItemsClickAsTheMouseDoes) {
    Tree t(kMarked);
    // The menu is the last child of the layout, so it must be the last object. Its float position
    // does not move it in the reading order.
    EXPECT_EQ(Children(t.top).back(), "menu '本地插件菜单'");
    AtkObject* menu = Find(t.top, ATK_ROLE_MENU, "本地插件菜单");
    EXPECT_EQ(Children(menu), (std::vector<std::string>{"menu item '重装插件'", "menu item '删除插件'"}));
    AtkObject* remove = Find(menu, ATK_ROLE_MENU_ITEM, "删除插件");
    // Fatal, because the name and the click below need action 0 to exist.
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(remove)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(remove), 0), "click");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(remove), 0));
    Pump();
    // The whole list of clicks is compared, so a second notification, or one from the sibling
    // item, would fail as well.
    EXPECT_EQ(t.rec.Of(L"click"), std::vector<std::wstring>{L"remove"});
}

TEST(AccessibleTree, APictureRowAndAPanelsTextAreNamedByWhatShowsThem) {
    Tree t(kMarked);
    // A row of a picture is named by it.
    EXPECT_EQ(Children(Find(t.top, ATK_ROLE_LIST, "图片列表")), std::vector<std::string>{"list item '图片1'"});
    // The text of a panel by the heading above the panel.
    AtkObject* notes = Find(t.top, ATK_ROLE_TEXT, "更新说明");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(HasState(notes, ATK_STATE_MULTI_LINE));
    // readonly="true" takes EDITABLE away but not the text, which is still read in full below.
    EXPECT_FALSE(HasState(notes, ATK_STATE_EDITABLE));
    gchar* text = atk_text_get_text(ATK_TEXT(notes), 0, -1);
    EXPECT_STREQ(text, "修复了若干问题");
    g_free(text);
}

TEST(AccessibleTree, AColumnOfRowsTheLayoutMarksReadsAsAList) {
    Tree t(kMarked);
    AtkObject* apps = Find(t.top, ATK_ROLE_LIST, "应用列表");
    ASSERT_NE(apps, nullptr);
    // The row is a plain HorizontalLayout without a role, the kind of container left out
    // elsewhere. Inside a container marked as a list it becomes a list item, named by its label.
    EXPECT_EQ(Children(apps), std::vector<std::string>{"list item 'Ravo加速器'"});
    AtkObject* row = Find(apps, ATK_ROLE_LIST_ITEM, "Ravo加速器");
    EXPECT_FALSE(HasState(row, ATK_STATE_SELECTABLE)) << "a column of rows holds no selection";
    // The refusal is returned at once. Contrast the tab list, which is also marked by the layout
    // but accepts a selection.
    EXPECT_FALSE(atk_selection_add_selection(ATK_SELECTION(apps), 0));
    // The icon has no name and so gets no object, which leaves two children of the row's three
    // controls.
    EXPECT_EQ(Children(row), (std::vector<std::string>{"label 'Ravo加速器'", "push button '下载'"}));
    AtkObject* get = Find(row, ATK_ROLE_PUSH_BUTTON, "下载");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(get), 0));
    Pump();
    EXPECT_EQ(t.rec.Of(L"click"), std::vector<std::wstring>{L"get_btn"});
}

TEST(AccessibleTree, StatesFollowTheControlsAndTheirChangesAreTold) {
    std::vector<std::string> told;  // outlives the tree, whose objects tell their end
    Tree t(kDialog);
    AtkObject* login = Find(t.top, ATK_ROLE_PUSH_BUTTON, "登录");
    AtkObject* check = Find(t.top, ATK_ROLE_CHECK_BOX, "记住密码");
    AtkObject* payB = Find(t.top, ATK_ROLE_RADIO_BUTTON, "微信支付");
    AtkObject* payA = Find(t.top, ATK_ROLE_RADIO_BUTTON, "支付宝支付");
    auto listen = [&told](AtkObject* o) {
        // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK needs;
        // it can therefore capture nothing, and the vector travels as the data argument. Connected
        // without a detail, the handler hears changes of every state.
        g_signal_connect(o, "state-change", G_CALLBACK(+[](AtkObject* obj, const char* state, gboolean on, gpointer data) {
                             static_cast<std::vector<std::string>*>(data)->push_back(
                                 Name(obj) + " " + state + (on ? " on" : " off"));
                         }), &told);
    };
    // The check box is listened to as well although nothing below touches it, so a stray signal
    // from it would show up in told.
    for (AtkObject* o : {login, check, payA, payB}) listen(o);

    t.pm.FindControl(L"login_btn")->SetFocus();
    t.pm.SetFocus(nullptr);
    t.pm.FindControl(L"login_btn")->SetEnabled(false);
    // Choosing one option clears the other of its group, and the clearing is told first. The
    // expected list fixes that order, and also that disabling a button is told as two changes,
    // enabled and then sensitive.
    static_cast<COptionUI*>(t.pm.FindControl(L"pay_b"))->Selected(true);
    EXPECT_EQ(told, (std::vector<std::string>{"登录 focused on", "登录 focused off", "登录 enabled off",
                                              "登录 sensitive off", "支付宝支付 checked off", "微信支付 checked on"}));
    EXPECT_FALSE(HasState(payA, ATK_STATE_CHECKED));
    EXPECT_TRUE(HasState(payB, ATK_STATE_CHECKED));
    EXPECT_FALSE(HasState(login, ATK_STATE_SENSITIVE));
    // A disabled button takes no click.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(login), 0));

    // A name follows the text.
    t.pm.FindControl(L"login_btn")->SetText(L"注册");
    EXPECT_EQ(Name(login), "注册");
}

TEST(AccessibleTree, TheClickDoesWhatAMouseClickDoes) {
    Tree t(kDialog);
    AtkObject* login = Find(t.top, ATK_ROLE_PUSH_BUTTON, "登录");
    AtkObject* check = Find(t.top, ATK_ROLE_CHECK_BOX, "记住密码");
    AtkObject* tabB = Find(t.top, ATK_ROLE_PAGE_TAB, "插件");
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(login)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(login), 0), "click");

    // Answered at once, clicked on the next turn of the loop.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(login), 0));
    // Still empty here: a true answer means that the click was accepted, not that it has happened.
    // The notification arrives during Pump.
    EXPECT_TRUE(t.rec.Of(L"click").empty());
    Pump();
    EXPECT_EQ(t.rec.Of(L"click"), std::vector<std::wstring>{L"login_btn"});
    EXPECT_EQ(t.pm.GetFocus(), t.pm.FindControl(L"login_btn")) << "a press focuses the button";

    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(check), 0));
    Pump();
    EXPECT_TRUE(HasState(check, ATK_STATE_CHECKED));
    // The check box reports its change through selectchanged. Equality with a single entry shows
    // that one action toggles it once.
    EXPECT_EQ(t.rec.Of(L"selectchanged"), std::vector<std::wstring>{L"remember"});

    // A tab list chooses a tab as a click does.
    AtkObject* tabs = Find(t.top, ATK_ROLE_PAGE_TAB_LIST, "页面");
    // Index 1 is the second tab. As with a click, the choice is accepted first and made during
    // Pump.
    EXPECT_TRUE(atk_selection_add_selection(ATK_SELECTION(tabs), 1));
    Pump();
    EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(tabs), 1));
    EXPECT_TRUE(HasState(tabB, ATK_STATE_SELECTED));
    // The recorder is never cleared and still holds the click on login_btn, so only the newest
    // entry is compared.
    EXPECT_EQ(t.rec.Of(L"click").back(), L"tab_b");
}

// Rows of a long list, each built when first needed: a label and a button.
class Rows : public CChildBuilderUI {
public:
    // The label is added first and the button second, and tests rely on that: child 0 of a row is
    // its label, child 1 its button. The number i is the one given to SetChildBuilder, so row 1500
    // gets the text 插件1500.
    void BuildChildren(CContainerUI* row, intptr_t i) override {
        ++built;
        auto* label = new CLabelUI;
        row->Add(label);
        label->SetFloatPos({4, 4, 200, 36});
        label->SetText(L"插件" + std::to_wstring(i));
        auto* button = new CButtonUI;
        button->SetName(L"install_btn");
        row->Add(button);
        button->SetFloatPos({220, 8, 300, 32});
        button->SetText(L"安装");
    }
    // Answers from the name alone, without building the row. It has to agree with the name
    // BuildChildren sets: a control renamed there must be renamed here.
    bool MayMake(const std::wstring& name, intptr_t) const override { return name == L"install_btn"; }
    // Counts calls of BuildChildren over all rows that share the builder. A row built, dropped and
    // built again counts twice.
    int built = 0;
};

// A list 200 high with rows of 40, so about five are in view and the rest stay unbuilt until
// something asks for them. The object pointer is borrowed, as in Tree.
struct LongList {
    explicit LongList(int rows) {
        pm.SetInitSize(320, 200);
        list = new CListUI;
        list->SetName(L"list");
        list->EnableScrollBar(true);
        pm.AttachDialog(list);
        pm.AddNotifier(&rec);
        builder = std::make_shared<Rows>();
        for (int i = 0; i < rows; ++i) {
            auto* row = new CListContainerElementUI;
            list->Add(row);
            row->SetFixedHeight(40);
            // One builder serves all the rows; the number i is what tells them apart.
            row->SetChildBuilder(builder, i);
        }
        pm.UpdateLayout();
        // Whatever the first layout pass built is the baseline. Tests compare later counts with it
        // and so do not depend on how many rows the list prepares around its view.
        builtInView = builder->built;
        object = pm.MakeAccessibles(nullptr)->ObjectOf(list);
    }
    CPaintManagerUI pm;
    CListUI* list = nullptr;
    std::shared_ptr<Rows> builder;
    int builtInView = 0;
    AtkObject* object = nullptr;
    kittest::Recorder rec;
};

TEST(AccessibleTree, ALongListsRowsAreMadeAsTheReaderAsksForThem) {
    LongList l(2000);
    ASSERT_EQ(RoleName(l.object), "list");
    EXPECT_TRUE(HasState(l.object, ATK_STATE_MANAGES_DESCENDANTS));
    EXPECT_EQ(atk_object_get_n_accessible_children(l.object), 2001) << "the rows and the list's scroll bar";
    EXPECT_EQ(l.builder->built, l.builtInView) << "counting the rows builds none";

    // Row 1500 starts at 1500 * 40 = 60000 pixels, far below a view of 200, so the layout pass has
    // not built it.
    AtkObject* row = atk_object_ref_accessible_child(l.object, 1500);
    EXPECT_EQ(RoleName(row), "list item");
    EXPECT_EQ(l.builder->built, l.builtInView) << "a row's object builds nothing";
    // Asking for the row's children is what builds them, which is why the count is compared before
    // this line and again after it.
    EXPECT_EQ(Children(row), (std::vector<std::string>{"label '插件1500'", "push button '安装'"}));
    EXPECT_EQ(Name(row), "插件1500") << "a row is named by its item";
    EXPECT_EQ(l.builder->built, l.builtInView + 1) << "that row alone was built";

    // Reading left the row's controls the list's to drop: scrolled near it
    // and away again, they go, and so do their objects.
    AtkObject* button = atk_object_ref_accessible_child(row, 1);
    // Each scroll is followed by a layout pass: the first brings the row into view, the second
    // takes it out again so that the list drops its controls.
    l.list->SetScrollPos({0, 1500 * 40});
    l.pm.UpdateLayout();
    l.list->SetScrollPos({0, 0});
    l.pm.UpdateLayout();
    EXPECT_TRUE(HasState(button, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_n_accessible_children(row), 2) << "built again for the reader";
    g_object_unref(button);
    g_object_unref(row);
}

TEST(AccessibleTree, AClickOnARowOutOfViewScrollsToItAndSelectsIt) {
    LongList l(200);
    AtkObject* row = atk_object_ref_accessible_child(l.object, 150);
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(row), 0));
    Pump();
    EXPECT_EQ(l.list->GetCurSel(), 150);
    EXPECT_TRUE(HasState(row, ATK_STATE_SELECTED));
    EXPECT_TRUE(HasState(row, ATK_STATE_SHOWING)) << "scrolled into view";
    // Exactly one itemselect: scrolling to the row adds none of its own.
    EXPECT_EQ(l.rec.Of(L"itemselect").size(), 1u);
    EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(l.object), 150));
    AtkObject* selected = atk_selection_ref_selection(ATK_SELECTION(l.object), 0);
    // The same pointer is expected, not merely an equal row: a control keeps one object for as
    // long as a reader holds it.
    EXPECT_EQ(selected, row);
    g_object_unref(selected);

    // The row's own button, clicked through its object, is what the row shows.
    AtkObject* install = atk_object_ref_accessible_child(row, 1);
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
    Pump();
    // The whole record is compared, which also shows that the earlier action on the row gave
    // itemselect and no click.
    EXPECT_EQ(l.rec.Of(L"click"), std::vector<std::wstring>{L"install_btn"});
    g_object_unref(install);
    g_object_unref(row);
}

TEST(AccessibleTree, RowsAddedAndRemovedAreToldAndTheirObjectsGo) {
    std::vector<std::string> told;
    LongList l(3);
    // Three rows of 40 take 120 of the 200 pixels, so there is no scroll bar and the children are
    // the rows alone.
    ASSERT_EQ(atk_object_get_n_accessible_children(l.object), 3);
    // Without a detail the handler hears additions and removals alike. It notes the index, the
    // signal's first argument.
    g_signal_connect(l.object, "children-changed",
                     G_CALLBACK(+[](AtkObject*, guint index, gpointer, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(index));
                     }),
                     &told);
    // The reference outlives the row, which RemoveAt takes away on the next line. The object must
    // then say it is defunct without waiting for Pump.
    AtkObject* first = atk_object_ref_accessible_child(l.object, 0);
    l.list->RemoveAt(0);
    EXPECT_TRUE(HasState(first, ATK_STATE_DEFUNCT)) << "at once";
    EXPECT_EQ(atk_object_get_n_accessible_children(l.object), 2) << "a reader asking in between sees the list as it is";
    auto* row = new CListContainerElementUI;
    l.list->Add(row);
    // The 7 is the builder's number, not a place in the list: after the removal the new row stands
    // at index 2.
    row->SetChildBuilder(l.builder, 7);
    // The row is added and removed before the loop turns, so its object may never have been asked
    // for. The list must still end at no children.
    l.list->RemoveAll();
    Pump();
    EXPECT_EQ(atk_object_get_n_accessible_children(l.object), 0);
    EXPECT_FALSE(told.empty()) << "children-changed was emitted";
    g_object_unref(first);
}

TEST(AccessibleTree, ShownAndHiddenControlsComeAndGoFromTheirParent) {
    int added = 0;
    Tree t(kDialog);
    ASSERT_EQ(Find(t.top, ATK_ROLE_PUSH_BUTTON, "隐藏"), nullptr);
    // The detail "add" keeps removals out of the count. The handler sits on the top object because
    // the layouts around the button have none, so the button's accessible parent is the top.
    g_signal_connect(t.top, "children-changed::add", G_CALLBACK(+[](AtkObject*, guint, gpointer, gpointer data) {
                         ++*static_cast<int*>(data);
                     }), &added);
    t.pm.FindControl(L"hidden_btn")->SetVisible(true);
    Pump();
    EXPECT_EQ(added, 1);
    EXPECT_NE(Find(t.top, ATK_ROLE_PUSH_BUTTON, "隐藏"), nullptr);
}

// What a reader hears of a value: the number and its text.
std::string Reading(AtkObject* o) {
    gdouble now = -1;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(o), &now, &text);
    std::string out = std::to_string(static_cast<int>(now)) + " " + (text ? text : "");
    g_free(text);
    return out;
}

// Counts in told each change of value the object tells.
void CountValueChanges(AtkObject* o, int& told) {
    g_signal_connect(o, "notify::accessible-value",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); }), &told);
}

TEST(AccessibleTree, AProgressBarReadsItsPartDoneAndTellsEachChange) {
    Tree t(R"(<Window size="400,100">
  <HorizontalLayout accessible-role="progressbar" accessible-name="下载进度" width="200" height="12">
    <Label name="done" width="4" bkcolor="#FFEEBE22"/>
    <Label bkcolor="#FF454440"/>
  </HorizontalLayout>
</Window>)");
    AtkObject* bar = Find(t.top, ATK_ROLE_PROGRESS_BAR, "下载进度");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(ATK_IS_VALUE(bar));
    int told = 0;
    CountValueChanges(bar, told);
    const auto read = [bar] { return Reading(bar); };
    // The value is the first part's width as a percentage of the bar: 4 / 200 = 2%. The range is
    // therefore 0 to 100 and not a number of pixels.
    EXPECT_EQ(read(), "2 2%");  // four pixels of 200
    AtkRange* range = atk_value_get_range(ATK_VALUE(bar));
    EXPECT_EQ(atk_range_get_lower_limit(range), 0);
    EXPECT_EQ(atk_range_get_upper_limit(range), 100);
    atk_range_free(range);

    t.pm.FindControl(L"done")->SetFixedWidth(90);
    EXPECT_EQ(read(), "45 45%");
    t.pm.FindControl(L"done")->SetFixedWidth(200);
    EXPECT_EQ(read(), "100 100%");
    // Two width changes, two signals: 90 of 200 is 45% and 200 of 200 is 100%. Reading the value
    // tells nothing.
    EXPECT_EQ(told, 2);
    // What is done is not a reader's to move.
    atk_value_set_value(ATK_VALUE(bar), 10);
    EXPECT_EQ(read(), "100 100%");
}

// A row's progress drawn as a part that grows over the row from the left.
TEST(AccessibleTree, APartGrowingOverItsRowReadsAsAProgressBarOfTheRow) {
    Tree t(R"(<Window size="400,100">
  <HorizontalLayout width="300" height="40">
    <Label text="ClassicBar" width="100"/>
    <Control name="done" accessible-role="progressbar" accessible-name="进度" float="true" pos="0,0,3,40"/>
  </HorizontalLayout>
</Window>)");
    AtkObject* bar = Find(t.top, ATK_ROLE_PROGRESS_BAR, "进度");
    ASSERT_NE(bar, nullptr);
    int told = 0;
    CountValueChanges(bar, told);
    EXPECT_EQ(Reading(bar), "1 1%");  // three pixels of 300
    t.pm.FindControl(L"done")->SetFloatPos({0, 0, 150, 40});
    EXPECT_EQ(Reading(bar), "50 50%");
    EXPECT_EQ(told, 1);
}

TEST(AccessibleTree, LabelsReadAsTextAndScrollBarsAsValues) {
    LongList l(20);
    AtkObject* bar = nullptr;
    for (int i = 0; i < atk_object_get_n_accessible_children(l.object); ++i) {
        // The bar is looked for by role, so the test assumes nothing about its place among the
        // rows. The reference is dropped at once, as in Find.
        AtkObject* child = atk_object_ref_accessible_child(l.object, i);
        g_object_unref(child);
        if (atk_object_get_role(child) == ATK_ROLE_SCROLL_BAR) bar = child;
    }
    ASSERT_NE(bar, nullptr) << "the list's bar shows: 20 rows of 40 in 200";
    AtkRange* range = atk_value_get_range(ATK_VALUE(bar));
    EXPECT_EQ(atk_range_get_upper_limit(range), 20 * 40 - 200);
    atk_range_free(range);
    // The bar's value is the scroll offset in pixels, with an upper limit of 800 - 200 = 600.
    // Setting 100 moves the list by 100.
    atk_value_set_value(ATK_VALUE(bar), 100);
    EXPECT_EQ(l.list->GetScrollPos().cy, 100);

    AtkObject* row = atk_object_ref_accessible_child(l.object, 3);
    AtkObject* label = atk_object_ref_accessible_child(row, 0);
    ASSERT_TRUE(ATK_IS_TEXT(label));
    // Characters are counted, not bytes: 插件3 is three characters but seven bytes in UTF-8. Offset
    // 2 therefore starts at the digit.
    EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(label)), 3);
    gchar* text = atk_text_get_text(ATK_TEXT(label), 2, -1);
    EXPECT_STREQ(text, "3");
    g_free(text);
    g_object_unref(label);
    g_object_unref(row);
}

} // namespace a11ytest
