// Skin store, builder and layout: trees built from the fixture skin zip.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"
#include "uikit/SkinStore.h"
#include "uikit/Window.h"

namespace {

// Stands for a control type that a program adds itself: the tests recognise it in the built tree
// by the class name it reports.
class OwnBox : public CControlUI {
public:
    std::wstring GetClass() const override { return L"MyBox"; }
};

// Plays the program's side of the builder: it makes the one type it knows, answers null for other
// names, and keeps each name it was asked for, so that a test can check what the builder could not
// resolve by itself.
class Callback : public IDialogBuilderCallback {
public:
    // The name is recorded before it is judged, so refused names show up in the list too. The
    // comparison is case-sensitive: "mybox" gets null where "MyBox" gets a control.
    CControlUI* CreateControl(const std::wstring& name) override {
        asked.push_back(name);
        return name == L"MyBox" ? new OwnBox : nullptr;
    }
    std::vector<std::wstring> asked;
};

// Each test gets a freshly built tree, so a test may hide, move or resize controls without putting
// them back. Being declared after the callback, the paint manager is destroyed before it.
class LayoutTest : public ::testing::Test {
protected:
    // The skin has to be set before the builder looks up layout.xml, and the tree has to be
    // attached and laid out before positions mean anything. A failed ASSERT here keeps the test
    // body from running on a missing tree.
    void SetUp() override {
        kittest::UseFixtureSkin();
        CDialogBuilder builder;
        CControlUI* root = builder.Create(L"layout.xml", L"", &callback, &pm);
        ASSERT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
        pm.UpdateLayout();
    }
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A missing
    // control yields an empty rectangle, so a table of cases goes on to its next row instead of
    // crashing.
    UiRect Pos(const wchar_t* name) {
        CControlUI* c = pm.FindControl(name);
        EXPECT_NE(c, nullptr) << "no control " << uikit::Utf8(name);
        return c ? c->GetPos() : UiRect{};
    }
    std::wstring At(int x, int y) {
        CControlUI* c = pm.FindControl(UiPoint{x, y});
        return c ? c->GetName() : L"<none>";
    }
    Callback callback;
    CPaintManagerUI pm;
};

} // namespace

TEST(SkinStoreTest, ReadsEntriesByNormalisedPath) {
    std::string zip = kittest::MakeSkinZip({{"img/Close.png", "png bytes"}, {"sub/a.txt", "A"}});
    CSkinStore store;
    ASSERT_TRUE(store.OpenZip(zip.data(), zip.size()));
    // The spellings differ in slash direction, a leading slash, a doubled slash, letter case and a
    // leading "./", yet each has to reach the entry that was stored under a single name.
    struct Case { const char* path; const char* expect; } cases[] = {
        {"img/Close.png", "png bytes"}, {"img\\Close.png", "png bytes"}, {"/img/Close.png", "png bytes"},
        {"\\img\\Close.png", "png bytes"}, {"img//Close.png", "png bytes"}, {"img/close.png", "png bytes"},
        {"./sub/a.txt", "A"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_TRUE(store.Read(c.path, bytes)) << c.path;
        EXPECT_EQ(bytes, c.expect) << c.path;
    }
    std::string bytes;
    EXPECT_FALSE(store.Read("img/missing.png", bytes));
    EXPECT_FALSE(store.Read("", bytes));
    // 16 is the length of the text without its terminating zero, so the store gets plain bytes
    // that are no archive; the next line covers having no data at all.
    EXPECT_FALSE(store.OpenZip("not a zip at all", 16));
    EXPECT_FALSE(store.OpenZip(nullptr, 0));
}

TEST(SkinStoreTest, DamagedEntryIsNotReturned) {
    std::string zip = kittest::MakeSkinZip({{"big.txt", std::string(4096, 'x')}});
    // Flip a byte of the stored data (zip stores "xxxx..." deflated; find the
    // local header of big.txt and damage the first data byte after it).
    size_t at = zip.find("big.txt");
    // The first match is the local header, because a zip keeps its central directory, which
    // repeats the name, at the end.
    ASSERT_NE(at, std::string::npos);
    // The name has 7 characters, so the changed byte lies just behind it. XOR with a nonzero value
    // is certain to change it, whatever it was.
    zip[at + 7 + 2] ^= 0x55;
    CSkinStore store;
    // Opening still succeeds, since the directory at the end is intact. The damage comes out when
    // the entry is read, and then no partial bytes may be left in the output.
    ASSERT_TRUE(store.OpenZip(zip.data(), zip.size()));
    std::string bytes;
    EXPECT_FALSE(store.Read("big.txt", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(LayoutTest, WindowAttributesAndFonts) {
    EXPECT_EQ(pm.GetInitSize(), (UiSize{400, 300}));
    EXPECT_EQ(pm.GetClientSize(), (UiSize{400, 300}));
    // Just the last number counts here: it is the height of the caption band. The right edge of 0
    // does not narrow the band, as the caption test below gets HTCAPTION at x = 300.
    EXPECT_EQ(pm.GetCaptionRect(), (UiRect{0, 0, 0, 30}));
    EXPECT_EQ(pm.GetRoundCorner(), (UiSize{10, 10}));
    EXPECT_EQ(pm.GetSizeBox(), (UiRect{4, 4, 4, 4}));
    EXPECT_EQ(pm.GetMinInfo(), (UiSize{300, 200}));
    EXPECT_EQ(pm.GetMaxInfo(), (UiSize{800, 600}));
    ASSERT_NE(pm.GetFont(2), nullptr);
    EXPECT_EQ(pm.GetFont(2)->size, 20);
    EXPECT_TRUE(pm.GetFont(2)->bold);
    EXPECT_EQ(pm.GetFont(7), pm.GetDefaultFont());  // an unknown index falls back
    EXPECT_EQ(pm.GetDefaultFont()->size, 12);
}

TEST_F(LayoutTest, CallbackIsAskedOnlyForUnknownNamesExactly) {
    // Comparing whole vectors checks order and count as well: a kit control's name passed to the
    // callback, or a name asked twice, would fail here.
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"MyBox", L"mybox"}));
    EXPECT_EQ(pm.FindControl(L"own")->GetClass(), L"MyBox");
    EXPECT_EQ(pm.FindControl(L"not_own"), nullptr);  // skipped, not a kit control either
}

TEST_F(LayoutTest, StackedLayoutsWithFixedStretchPaddingAndInset) {
    // Title bar: 400 less two insets of 5, fixed widths of 40, 40 and 24 and three gaps of 4
    // leaves 274 for the title, so it ends at 279. Left column: 190 high less two buttons of 20
    // and three gaps of 5 leaves 135; stretch2 stops at 30 and stretch1 gets the other 105, from
    // 65 to 170.
    struct Case { const wchar_t* name; UiRect rc; } cases[] = {
        {L"titlebar", {0, 0, 400, 30}},
        {L"title", {5, 0, 279, 30}},       // stretches between the inset and the fixed ones
        {L"opt_a", {283, 0, 323, 30}},     // child padding 4
        {L"opt_b", {327, 0, 367, 30}},
        {L"close_btn", {371, 3, 395, 27}}, // its own padding shrinks its height
        {L"body", {10, 40, 390, 230}},     // padding on all sides
        {L"tiles", {0, 240, 400, 300}},
        {L"left", {10, 40, 110, 230}},
        {L"floats", {120, 40, 240, 230}},
        {L"tabs", {250, 40, 390, 230}},
        {L"b1", {10, 40, 110, 60}},
        {L"stretch1", {10, 65, 110, 170}}, // takes what stretch2 cannot (its maximum is 30)
        {L"b2", {10, 175, 110, 195}},
        {L"stretch2", {10, 200, 110, 230}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pos(c.name), c.rc) << uikit::Utf8(c.name);
}

TEST_F(LayoutTest, FloatsTilesAndTabs) {
    EXPECT_EQ(Pos(L"under"), (UiRect{120, 40, 240, 230}));
    // The parent starts at 120,40, so a float at 10,20 inside it lands at 130,60.
    EXPECT_EQ(Pos(L"float_btn"), (UiRect{130, 60, 180, 90}));  // pos relative to its parent
    EXPECT_EQ(Pos(L"own"), (UiRect{190, 45, 230, 65}));
    // Three 100-wide cells fit in 396 with padding 5; the next row is 3 lower.
    EXPECT_EQ(Pos(L"t0"), (UiRect{2, 242, 102, 262}));
    // Cells advance by 105, so the third starts at 2 + 210 = 212. A fourth would need 415 of the
    // 396 available and wraps; the next row starts at 242 + 20 + 3 = 265.
    EXPECT_EQ(Pos(L"t2"), (UiRect{212, 242, 312, 262}));
    EXPECT_EQ(Pos(L"t3"), (UiRect{2, 265, 102, 285}));
    EXPECT_EQ(Pos(L"t4"), (UiRect{107, 265, 207, 285}));

    auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(pm.FindControl(L"page0")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"page1")->IsVisible());
    EXPECT_TRUE(tabs->SelectItem(2));
    // There is no page with index 3: the call reports failure and page2 stays the shown one.
    EXPECT_FALSE(tabs->SelectItem(3));
    EXPECT_FALSE(pm.FindControl(L"page1")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"page2")->IsVisible());
    // The hit test follows the new selection without a call to UpdateLayout in between.
    EXPECT_EQ(At(300, 100), L"page2");

    // Moving a float at run time, relative to its parent.
    pm.FindControl(L"float_btn")->SetFloatPos(UiRect{0, 0, 20, 10});
    // Setting a float position or a fixed height is followed by a layout pass before the new
    // rectangle is read.
    pm.UpdateLayout();
    EXPECT_EQ(Pos(L"float_btn"), (UiRect{120, 40, 140, 50}));
    // A fixed height set in code changes the stack.
    pm.FindControl(L"b1")->SetFixedHeight(40);
    pm.UpdateLayout();
    EXPECT_EQ(Pos(L"b1"), (UiRect{10, 40, 110, 80}));
}

TEST_F(LayoutTest, HitTestsFindTheTopmostShownControl) {
    // Right and bottom edges are exclusive: in a client area 400 wide, x = 399 is the last column
    // and 400 already misses.
    struct Case { int x, y; const wchar_t* name; } cases[] = {
        {175, 75, L"float_btn"},  // a float lies over the container's other child
        {125, 45, L"under"},
        {200, 55, L"own"},
        {260, 100, L"page1"},     // hidden tab pages are not found
        {5, 35, L"root"},         // the padding of body belongs to its parent
        {385, 15, L"close_btn"},
        {-1, 10, L"<none>"},
        {400, 10, L"<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(At(c.x, c.y), c.name) << c.x << "," << c.y;

    // These steps build on each other: with the float hidden the point falls through to the
    // control beneath it, and once that one ignores the mouse, to the container that holds both.
    pm.FindControl(L"float_btn")->SetVisible(false);
    EXPECT_EQ(At(150, 75), L"under");
    pm.FindControl(L"under")->SetMouseEnabled(false);
    EXPECT_EQ(At(125, 45), L"floats");
    pm.FindControl(L"body")->SetVisible(false);
    pm.UpdateLayout();
    EXPECT_EQ(At(260, 100), L"root");  // nothing of the hidden body is found
    EXPECT_EQ(Pos(L"tiles"), (UiRect{0, 30, 400, 90}));  // the fixed tiles move up
}

TEST_F(LayoutTest, CaptionHitTestVariants) {
    CWindowWnd wnd;  // never created: the hit tests need only the paint manager
    // Ties the window to the fixture's tree without creating a real one. The link must be undone
    // at the end, because this local window is destroyed before the fixture's paint manager.
    pm.Init(&wnd);
    using R = CWindowWnd::CaptionRule;
    // The three expected values belong to the three caption rules, in the order in which the loop
    // asks for them. The rules part ways on the option alone: it still drags the window under
    // ButtonIsClient, while the button is client area under all of them.
    struct Case { int x, y; int a, b, c; } cases[] = {
        {100, 10, HTCAPTION, HTCAPTION, HTCAPTION},  // a label
        {300, 10, HTCAPTION, HTCLIENT, HTCLIENT},    // an option
        {385, 15, HTCLIENT, HTCLIENT, HTCLIENT},     // a button
        {2, 10, HTCAPTION, HTCAPTION, HTCAPTION},    // the bar's own inset
        {100, 30, HTCLIENT, HTCLIENT, HTCLIENT},     // below the band
        {150, 75, HTCLIENT, HTCLIENT, HTCLIENT},
    };
    for (const auto& c : cases) {
        UiPoint p{c.x, c.y};
        EXPECT_EQ(wnd.CaptionHitTest(p, R::ButtonIsClient), c.a) << c.x << "," << c.y;
        EXPECT_EQ(wnd.CaptionHitTest(p, R::ButtonOrOptionIsClient), c.b) << c.x << "," << c.y;
        EXPECT_EQ(wnd.CaptionHitTest(p, R::InputFlagsAreClient), c.c) << c.x << "," << c.y;
    }
    // The size box is 4 wide on each side of the 400 x 300 area. A point inside two edge strips at
    // once, such as 399,299, counts as the corner, and one inside none gives HTNOWHERE.
    EXPECT_EQ(wnd.SizeBoxHitTest(UiPoint{1, 100}), HTLEFT);
    EXPECT_EQ(wnd.SizeBoxHitTest(UiPoint{399, 299}), HTBOTTOMRIGHT);
    EXPECT_EQ(wnd.SizeBoxHitTest(UiPoint{200, 1}), HTTOP);
    EXPECT_EQ(wnd.SizeBoxHitTest(UiPoint{1, 1}), HTTOPLEFT);
    EXPECT_EQ(wnd.SizeBoxHitTest(UiPoint{200, 150}), HTNOWHERE);
    pm.Init(nullptr);
}

TEST(BuilderTest, BadLayoutsFailClearly) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    EXPECT_EQ(builder.CreateFromText("<Window><VerticalLayout>", nullptr, &pm), nullptr);
    EXPECT_FALSE(builder.GetLastError().empty());
    // This text is well-formed, but the window holds no control, so there is no root to return.
    EXPECT_EQ(builder.CreateFromText("<Window size=\"10,10\"/>", nullptr, &pm), nullptr);
    EXPECT_EQ(builder.Create(L"no-such-layout.xml", L"", nullptr, &pm), nullptr);
    EXPECT_NE(builder.GetLastError().find("no-such-layout.xml"), std::string::npos);
    // Create also takes layout text in place of a file name. Nothing is attached to a paint
    // manager here, so the test deletes the control itself.
    CControlUI* inline_ = builder.Create(L"<Label name=\"inline\"/>");
    ASSERT_NE(inline_, nullptr);
    EXPECT_EQ(inline_->GetClass(), L"Label");
    delete inline_;
    // A layout without the Window element is a bare tree.
    CControlUI* root = builder.CreateFromText("<HorizontalLayout name=\"h\"><Label name=\"l\" width=\"5\"/></HorizontalLayout>");
    // The caller owns this root as well and frees it below.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), L"h");
    delete root;
}

TEST(BuilderTest, AttributeListsAndNamedChildren) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(
        "<Window size=\"100,50\"><HorizontalLayout name=\"row\">"
        "<Button name=\"btn\" width=\"30\" text=\"a&amp;b\" bkimage=\"file='img/x.png' corner='1,2,3,4'\"/>"
        "<Container name=\"box\"><Label name=\"deep\"/></Container></HorizontalLayout></Window>",
        nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // The entity in the text is decoded, while the image description with its single-quoted parts
    // is kept as it was written.
    auto* btn = static_cast<CButtonUI*>(pm.FindControl(L"btn"));
    EXPECT_EQ(btn->GetText(), L"a&b");
    EXPECT_EQ(btn->GetBkImage(), L"file='img/x.png' corner='1,2,3,4'");
    // An attribute list may mix both kinds of quotes. It is applied over what the layout set, so
    // the width goes from 30 to 12.
    btn->ApplyAttributeList(L"text=\"x\" width='12' hottextcolor=\"#FF112233\"");
    EXPECT_EQ(btn->GetText(), L"x");
    EXPECT_EQ(btn->GetFixedWidth(), 12);
    EXPECT_EQ(btn->GetHotTextColor(), 0xFF112233u);
    // The root is the HorizontalLayout and not the Window element, whose attributes go to the
    // paint manager; that makes this cast valid.
    auto* row = static_cast<CContainerUI*>(root);
    EXPECT_EQ(row->FindSubControl(L"deep"), pm.FindControl(L"deep"));
    EXPECT_EQ(row->FindSubControl(L"none"), nullptr);
    // Renaming keeps the name lookup right.
    btn->SetName(L"renamed");
    EXPECT_EQ(pm.FindControl(L"btn"), nullptr);
    EXPECT_EQ(pm.FindControl(L"renamed"), btn);
}

TEST(BuilderTest, RowsThatShareNamesAreFoundOldestFirstAndLeaveOneByOne) {
    // Each row of a list brings the same names; rows go in any order.
    CPaintManagerUI pm;
    // The list is attached while still empty, so the name lookup has to pick up whole rows, with
    // the buttons inside them, as they are added.
    auto* list = new CVerticalLayoutUI;
    pm.AttachDialog(list);
    std::vector<CControlUI*> rows, buttons;
    for (int i = 0; i < 5; ++i) {
        auto* row = new CContainerUI;
        row->SetName(L"game_item");
        auto* button = new CButtonUI;
        row->Add(button);
        button->SetName(L"game_download_btn");  // named once it is in the tree
        list->Add(row);
        rows.push_back(row);
        buttons.push_back(button);
    }
    EXPECT_EQ(pm.FindControlsByName(L"game_download_btn"), buttons);
    // A row from the middle goes first, then the oldest, so the lookup has to close a gap and also
    // move on to a new first match. From here the test uses just the rows that are left and their
    // buttons.
    list->Remove(rows[2]);
    list->Remove(rows[0]);
    EXPECT_EQ(pm.FindControl(L"game_item"), rows[1]) << "the oldest that is left";
    EXPECT_EQ(pm.FindControlsByName(L"game_download_btn"), (std::vector<CControlUI*>{buttons[1], buttons[3], buttons[4]}));
    // Renaming moves the button from one shared name to the other: buttons 1 and 4 keep the old
    // name, in their old order.
    buttons[3]->SetName(L"game_startexe_btn");
    EXPECT_EQ(pm.FindControlsByName(L"game_download_btn"), (std::vector<CControlUI*>{buttons[1], buttons[4]}));
    EXPECT_EQ(pm.FindControl(L"game_startexe_btn"), buttons[3]);
    // Clearing the list has to empty the lookup for the rows and for the buttons nested in them,
    // or it would go on handing out controls that have left the tree.
    list->RemoveAll();
    EXPECT_EQ(pm.FindControl(L"game_item"), nullptr);
    EXPECT_TRUE(pm.FindControlsByName(L"game_startexe_btn").empty());
}

TEST(ParseTest, AttributeValues) {
    using namespace uikit;
    EXPECT_EQ(ParseColor(L"#FF102030"), 0xFF102030u);
    // Six digits carry no alpha, and the colour comes out opaque; eight digits keep theirs, as
    // 0x80 does on the next line.
    EXPECT_EQ(ParseColor(L"#102030"), 0xFF102030u);
    EXPECT_EQ(ParseColor(L"0x80ABCDEF"), 0x80ABCDEFu);
    // Text that is no number gives 0 instead of an error.
    EXPECT_EQ(ParseColor(L"#zz"), 0u);
    EXPECT_EQ(ParseRect(L"1, 2,-3,4"), (UiRect{1, 2, -3, 4}));
    // Missing numbers count as 0, so a single 7 sets just the left edge.
    EXPECT_EQ(ParseRect(L"7"), (UiRect{7, 0, 0, 0}));
    EXPECT_EQ(ParseSize(L""), (UiSize{0, 0}));
    // Unescaped, the input is \img\\a.png: the leading separator goes, backslashes turn into
    // slashes and the doubled one becomes single.
    EXPECT_EQ(NormalizeSkinPath("\\img\\\\a.png"), "img/a.png");
    EXPECT_EQ(NormalizeSkinPath("./img/a.png"), "img/a.png");
    EXPECT_TRUE(ParseBool(L"true"));
    EXPECT_FALSE(ParseBool(L"yes"));
}
