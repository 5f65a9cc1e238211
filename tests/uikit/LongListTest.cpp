// Long lists: rows added with their data and a builder get their controls
// when first needed, and a list lays out and paints the rows in view only,
// while lookups, order, scrolling, hit tests and focus behave as they do for
// rows built at once. Also what controls of such rows share.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KitTestSupport.h"
#include "uikit/Button.h"
#include "uikit/ChildBuilder.h"
#include "uikit/Container.h"
#include "uikit/Label.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"

namespace {

constexpr int kRowHeight = 40;
constexpr int kViewHeight = 200;  // five rows show at a time

// A label that counts how often a layout placed it and how often it painted.
class CountingLabel : public CLabelUI {
public:
    void SetPos(const UiRect& rc, bool needInvalidate = true) override {
        ++placed;
        CLabelUI::SetPos(rc, needInvalidate);
    }
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override {
        ++painted;
        CLabelUI::DoPaint(cr, paintRect);
    }
    int placed = 0;
    int painted = 0;
};

// Row i: a label "row_label" with its number, and a button named after it.
class Rows : public CChildBuilderUI {
public:
    void BuildChildren(CContainerUI* row, intptr_t i) override {
        ++built;
        auto* label = new CountingLabel;
        label->SetName(L"row_label");
        row->Add(label);
        label->SetFloatPos({4, 4, 200, 36});
        label->SetText(L"第" + std::to_wstring(i) + L"行");
        label->SetTextColor(0xFF000000);
        auto* button = new CButtonUI;
        button->SetName(ButtonName(i));
        row->Add(button);
        button->SetFloatPos({220, 8, 300, 32});
        button->SetBkColor(0xFF3070C0);
        button->SetText(L"安装");
    }
    bool MayMake(const std::wstring& name, intptr_t i) const override {
        return name == L"row_label" || name == ButtonName(i);
    }
    static std::wstring ButtonName(intptr_t i) { return L"install_" + std::to_wstring(i); }
    int built = 0;
};

struct LongList {
    // rows rows, added with the builder when deferred, else built at once.
    explicit LongList(int rows, bool deferred = true) {
        pm.SetInitSize(320, kViewHeight);
        list = new CListUI;
        list->SetName(L"list");
        list->EnableScrollBar(true);
        pm.AttachDialog(list);
        pm.AddNotifier(&rec);
        builder = std::make_shared<Rows>();
        for (int i = 0; i < rows; ++i) {
            auto* row = new CListContainerElementUI;
            row->SetName(L"row");
            list->Add(row);
            row->SetFixedHeight(kRowHeight);
            row->SetUserData(std::to_wstring(i));
            if (deferred) row->SetChildBuilder(builder, i);
            else builder->BuildChildren(row, i);
        }
        pm.UpdateLayout();
    }
    CContainerUI* Row(int i) { return static_cast<CContainerUI*>(list->GetItemAt(i)); }
    // Rows built so far, without building any.
    int Built() const {
        int n = 0;
        for (int i = 0; i < list->GetCount(); ++i) n += list->GetItemAt(i)->HasPendingChildren() ? 0 : 1;
        return n;
    }
    CPaintManagerUI pm;
    kittest::Recorder rec;
    CListUI* list = nullptr;
    std::shared_ptr<Rows> builder;
};

} // namespace

TEST(LongListTest, OnlyTheRowsInViewAreBuiltLaidOutAndPainted) {
    LongList t(20000);
    EXPECT_EQ(t.builder->built, 5);
    EXPECT_EQ(t.Built(), 5);
    EXPECT_TRUE(t.Row(19999)->GetPos().IsEmpty()) << "a row away from the view has no place to be drawn or hit at";
    EXPECT_EQ(t.list->GetScrollRange().cy, 20000 * kRowHeight - kViewHeight);

    cairo_surface_destroy(t.pm.RenderToSurface());
    auto* first = static_cast<CountingLabel*>(t.Row(0)->GetItemAt(0));
    EXPECT_EQ(first->painted, 1);

    // Scrolled half a row down: six rows show, and only they are placed.
    first->placed = 0;
    t.list->SetScrollPos(UiSize{0, kRowHeight * 100 + kRowHeight / 2});
    t.pm.UpdateLayout();
    cairo_surface_destroy(t.pm.RenderToSurface());
    EXPECT_EQ(t.builder->built, 11);
    EXPECT_EQ(first->placed, 0) << "a row out of view leaves its children be";
    EXPECT_EQ(first->painted, 1);
    for (int i = 100; i <= 105; ++i) {
        auto* label = static_cast<CountingLabel*>(t.pm.FindSubControlByName(t.Row(i), L"row_label"));
        EXPECT_EQ(label->GetPos().top, t.Row(i)->GetPos().top + 4) << i;
        EXPECT_EQ(label->painted, 1) << i;
    }
}

TEST(LongListTest, LookupsSeeRowsNotBuiltYet) {
    LongList t(20000);
    // A name only row 15000 has: that row is built, no other.
    CControlUI* button = t.pm.FindControl(Rows::ButtonName(15000));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetParent(), t.Row(15000));
    EXPECT_EQ(t.builder->built, 6);
    EXPECT_EQ(t.pm.FindControl(Rows::ButtonName(15000)), button) << "found again, not built twice";

    // A name no row may make builds nothing; one in a row asked for, that row.
    EXPECT_EQ(t.pm.FindControl(L"nowhere"), nullptr);
    EXPECT_EQ(t.pm.FindSubControlByName(t.list, L"nowhere"), nullptr);
    EXPECT_EQ(t.builder->built, 6);
    CControlUI* label = t.Row(12345)->FindSubControl(L"row_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), L"第12345行");
    EXPECT_EQ(t.pm.FindSubControlByName(t.Row(7777), Rows::ButtonName(7777))->GetText(), L"安装");
    EXPECT_EQ(t.builder->built, 8);

    // By index and count: the children in the order the builder added them.
    CContainerUI* row = t.Row(9000);
    EXPECT_TRUE(row->HasPendingChildren());
    ASSERT_EQ(row->GetCount(), 2);
    EXPECT_EQ(row->GetItemAt(0)->GetName(), L"row_label");
    EXPECT_EQ(row->GetItemAt(1)->GetName(), Rows::ButtonName(9000));
    EXPECT_EQ(row->GetItemIndex(row->GetItemAt(1)), 1);
    // Every control of a name, wherever it waits.
    EXPECT_EQ(t.pm.FindControlsByName(L"row_label").size(), 20000u);
    EXPECT_EQ(t.builder->built, 20000);
}

TEST(LongListTest, ScrollToARowThenHitTestAndClickIt) {
    LongList t(20000);
    t.list->SelectItem(15000);  // brings the row into view, at the bottom
    t.pm.UpdateLayout();
    EXPECT_EQ(t.list->GetScrollPos().cy, 15001 * kRowHeight - kViewHeight);
    CContainerUI* row = t.Row(15000);
    EXPECT_EQ(row->GetPos(), (UiRect{0, kViewHeight - kRowHeight, 310, kViewHeight}));

    CControlUI* button = row->GetItemAt(1);
    EXPECT_EQ(button->GetPos(), (UiRect{220, kViewHeight - 32, 300, kViewHeight - 8}));
    EXPECT_EQ(t.pm.FindControl(UiPoint{250, kViewHeight - 20}), button);
    EXPECT_EQ(t.pm.FindControl(UiPoint{100, kViewHeight - 20}), row->GetItemAt(0));
    t.rec.Clear();
    t.pm.Click(UiPoint{250, kViewHeight - 20});
    EXPECT_EQ(t.rec.Of(L"click"), (std::vector<std::wstring>{Rows::ButtonName(15000)}));

    // The wheel moves the rows under the pointer.
    t.pm.Wheel(UiPoint{100, 10}, false);
    t.pm.UpdateLayout();
    const int top = t.list->GetScrollPos().cy;
    EXPECT_LT(top, 15001 * kRowHeight - kViewHeight);
    const int under = (top + 10) / kRowHeight;
    EXPECT_EQ(t.pm.FindControl(UiPoint{100, 10})->GetParent(), t.Row(under));
    EXPECT_EQ(t.pm.FindControl(UiPoint{100, 10})->GetText(), L"第" + std::to_wstring(under) + L"行");
}

// The list drops the controls of rows far from its view, but never those of
// a row that holds the focus: scrolled far away, the focused control (or
// row) still takes the keys, and comes back laid out in view. Under the
// sanitizers a dropped focus would be a use after free at the Enter.
TEST(LongListTest, AFocusedRowOrControlScrolledFarAwayKeepsTheKeys) {
    struct Case {
        const char* what;
        std::function<void(LongList&)> focus;
        bool onRow;  // the row itself holds the focus, not its button
    } cases[] = {
        {"its button pressed", [](LongList& t) { t.pm.Click(UiPoint{250, kRowHeight + 20}); }, false},
        {"its button reached by the keyboard",
         [](LongList& t) {
             t.list->SelectItem(1);
             t.pm.SetKeyboardFocus(t.list);
             t.pm.KeyDown(VK_RIGHT);
         },
         false},
        {"the row pressed beside its controls", [](LongList& t) { t.pm.Click(UiPoint{305, kRowHeight + 20}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LongList t(1000);
        c.focus(t);
        // Taken from the focus: a control handed out by a lookup would keep its row built anyway.
        CControlUI* focused = t.pm.GetFocus();
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(focused->GetName(), c.onRow ? L"row" : Rows::ButtonName(1));
        t.list->SetScrollPos(UiSize{0, 500 * kRowHeight});
        t.pm.UpdateLayout();
        EXPECT_TRUE(t.Row(0)->HasPendingChildren()) << "the rows around it dropped their controls";
        EXPECT_FALSE(t.Row(1)->HasPendingChildren()) << "the focused row kept its own";
        ASSERT_EQ(t.pm.GetFocus(), focused);
        t.rec.Clear();
        EXPECT_TRUE(t.pm.KeyDown(VK_RETURN));
        EXPECT_EQ(t.rec.Of(L"click"), (std::vector<std::wstring>{Rows::ButtonName(1)}));
        t.list->SetScrollPos(UiSize{0, 0});
        t.pm.UpdateLayout();
        EXPECT_EQ(t.pm.GetFocus(), focused);
        CControlUI* under = t.pm.FindControl(UiPoint{250, kRowHeight + 20});
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->GetName(), Rows::ButtonName(1)) << "laid out again in view";
        if (!c.onRow) {
            EXPECT_EQ(under, focused);
        }
    }
}

// The selected row scrolled far away (its controls dropped): Tab from the
// list brings it back into view and goes on into its button.
TEST(LongListTest, TabIntoASelectedRowScrolledAwayBringsItBack) {
    LongList t(1000);
    t.list->SelectItem(500);
    t.list->SetScrollPos(UiSize{0, 0});
    t.pm.UpdateLayout();
    ASSERT_TRUE(t.Row(500)->HasPendingChildren());
    t.pm.SetKeyboardFocus(t.list);
    ASSERT_TRUE(t.pm.FocusNext(true));
    ASSERT_NE(t.pm.GetFocus(), nullptr);
    EXPECT_EQ(t.pm.GetFocus()->GetName(), Rows::ButtonName(500));
    const UiRect button = t.pm.GetFocus()->GetPos();
    EXPECT_EQ(t.pm.FocusRingRect(), (UiRect{button.left - 2, button.top - 2, button.right + 2, button.bottom + 2}));
}

TEST(LongListTest, WorkOnUnbuiltChildrenWaitsForThem) {
    LongList t(100);
    CContainerUI* row = t.Row(50);
    int runs = 0;
    const auto hide = [](CContainerUI* r, const void* counter) {
        ++*static_cast<int*>(const_cast<void*>(counter));
        r->GetItemAt(1)->SetVisible(false);
    };
    row->WhenBuilt(hide, &runs);
    row->WhenBuilt(hide, &runs);  // the same work once
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(row->HasPendingChildren());
    EXPECT_FALSE(row->GetItemAt(1)->IsOwnVisible()) << "done as the children were made";
    EXPECT_EQ(runs, 1);
    row->WhenBuilt(hide, &runs);  // built: at once
    EXPECT_EQ(runs, 2);

    // A row emptied before it was built never builds.
    CContainerUI* other = t.Row(60);
    other->RemoveAll();
    EXPECT_EQ(other->GetCount(), 0);
    EXPECT_EQ(t.pm.FindSubControlByName(other, L"row_label"), nullptr);
    // Removing rows that never built costs no build either.
    const int before = t.builder->built;
    while (t.list->GetCount() > 10) t.list->RemoveAt(t.list->GetCount() - 1);
    EXPECT_EQ(t.builder->built, before);
}

TEST(LongListTest, RowsBuiltLaterLookAsRowsBuiltAtOnce) {
    LongList deferred(300), eager(300, false);
    for (LongList* t : {&deferred, &eager}) {
        t->list->SelectItem(3);
        t->list->SetScrollPos(UiSize{0, 117 * kRowHeight + 13});
        t->pm.UpdateLayout();
    }
    cairo_surface_t* a = deferred.pm.RenderToSurface();
    cairo_surface_t* b = eager.pm.RenderToSurface();
    const int stride = cairo_image_surface_get_stride(a);
    ASSERT_EQ(stride, cairo_image_surface_get_stride(b));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(a)), stride * kViewHeight),
              std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(b)), stride * kViewHeight));
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(a, 224, 40), 0xFF3070C0)) << "the button of row 118 is drawn";
    const std::string shots = std::string(QUELORA_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(shots);
    cairo_surface_write_to_png(a, (shots + "/long-list-scrolled.png").c_str());
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    EXPECT_EQ(deferred.builder->built, 11) << "the first five rows and the six in view";
}

// Scrolled from end to end, a list keeps the controls of the rows near its
// view only; a row dropped and built again shows its own data, and the
// state the list and the row keep (selection, height, work asked for when
// built); a row whose controls were handed out keeps them, changed.
TEST(LongListTest, RowsFarFromTheViewAreBuiltAgainWhenTheyComeBack) {
    LongList t(2000);
    t.list->GetListInfo()->dwSelectedBkColor = 0xFF20A040;
    t.list->SelectItem(2);
    CContainerUI* first = t.Row(0);
    CContainerUI* changed = t.Row(1);
    changed->FindSubControl(L"row_label")->SetText(L"下载中");
    CControlUI* keptLabel = changed->GetItemAt(0);
    const auto bold = [](CContainerUI* r, const void*) { r->GetItemAt(0)->SetBkColor(0xFFC03030); };
    first->WhenBuilt(bold, nullptr);
    // Updates asked for rows out of view: one by name, one when built.
    t.Row(1990)->FindSubControl(L"row_label")->SetText(L"已安装");
    t.Row(1995)->WhenBuilt(bold, nullptr);

    const auto built = [&] {
        int n = 0;
        for (int i = 0; i < 2000; ++i) n += t.Row(i)->HasPendingChildren() ? 0 : 1;
        return n;
    };
    for (int y = 0; y <= 2000 * kRowHeight; y += kViewHeight / 2) {
        t.list->SetScrollPos(UiSize{0, y});
        t.pm.UpdateLayout();
    }
    // The rows of three views at most, the two changed rows and the one updated by name.
    EXPECT_LE(built(), 3 * kViewHeight / kRowHeight + 3 + 3);
    EXPECT_TRUE(first->HasPendingChildren());
    EXPECT_EQ(changed->GetItemAt(0), keptLabel) << "handed out: kept as it is";
    EXPECT_EQ(t.Row(1995)->FindSubControl(L"row_label")->GetBkColor(), 0xFFC03030u);
    EXPECT_EQ(t.Row(1990)->FindSubControl(L"row_label")->GetText(), L"已安装");

    const int before = t.builder->built;
    t.list->SetScrollPos(UiSize{0, 0});
    t.pm.UpdateLayout();
    EXPECT_EQ(t.builder->built, before + 4) << "rows 0, 2, 3 and 4 again";
    EXPECT_EQ(first->FindSubControl(L"row_label")->GetText(), L"第0行");
    EXPECT_EQ(first->GetItemAt(0)->GetBkColor(), 0xFFC03030u) << "the work asked for when built, done again";
    EXPECT_EQ(changed->FindSubControl(L"row_label")->GetText(), L"下载中");
    EXPECT_EQ(t.pm.FindSubControlByName(t.Row(3), Rows::ButtonName(3))->GetText(), L"安装");
    cairo_surface_t* shot = t.pm.RenderToSurface();
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(shot, 210, 2 * kRowHeight + 2), 0xFF20A040)) << "row 2 still selected";
    cairo_surface_destroy(shot);
}

// Scrolled back and forth by less than a view, a list builds no row again:
// the rows a view's height on either side keep what they were built with.
TEST(LongListTest, ScrollingBackAndForthALittleBuildsNothingAgain) {
    LongList t(2000);
    const int base = 500 * kRowHeight;
    const int steps[] = {0, 70, 150, 40, 110, 0, 130, 20};
    auto scroll = [&] {
        for (int dy : steps) {
            t.list->SetScrollPos(UiSize{0, base + dy});
            t.pm.UpdateLayout();
        }
    };
    scroll();
    const int built = t.builder->built;
    scroll();
    scroll();
    EXPECT_EQ(t.builder->built, built);
}

// A control handed out stays with its row, however far the row is scrolled
// away: whoever holds it may still use it (a dropped one would dangle, and
// the sanitizers would see it used).
TEST(LongListTest, AControlHandedOutStaysWithItsRowScrolledAway) {
    struct Lookup {
        const char* what;
        std::function<CControlUI*(LongList&)> find;
    };
    const Lookup lookups[] = {
        {"the window's lookup of a name", [](LongList& t) { return t.pm.FindControl(Rows::ButtonName(2)); }},
        {"every control of a name",
         [](LongList& t) { return t.pm.FindControlsByName(Rows::ButtonName(2)).at(0); }},
        {"a lookup below a control", [](LongList& t) { return t.pm.FindSubControlByName(t.Row(2), L"row_label"); }},
        {"the row's own lookup", [](LongList& t) { return t.Row(2)->FindSubControl(L"row_label"); }},
        {"a search of the list",
         [](LongList& t) {
             return t.list->FindControl([](CControlUI* c) { return c->GetText() == L"第2行"; }, nullptr, 0);
         }},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.what);
        LongList t(1000);
        CControlUI* kept = lookup.find(t);
        ASSERT_NE(kept, nullptr);
        CContainerUI* row = t.Row(2);
        ASSERT_EQ(kept->GetParent(), row);
        t.list->SetScrollPos(UiSize{0, 900 * kRowHeight});
        t.pm.UpdateLayout();
        if (row->HasPendingChildren()) {
            ADD_FAILURE() << "dropped with its row";
            continue;
        }
        EXPECT_TRUE(t.Row(3)->HasPendingChildren()) << "its neighbour, not handed out, is dropped";
        kept->SetText(L"已安装");
        t.list->SetScrollPos(UiSize{0, 0});
        t.pm.UpdateLayout();
        EXPECT_EQ(kept->GetParent(), row);
        EXPECT_EQ(kept->GetText(), L"已安装");
    }
}

// Children a row had before its builder made its own, or that were added to
// it by hand, are not the builder's to make again: the row keeps them all
// when it is scrolled away.
TEST(LongListTest, ChildrenNotMadeByTheBuilderStayWithTheRow) {
    struct Case {
        const char* what;
        int index;
        std::function<CControlUI*(LongList&, CContainerUI*)> add;
    };
    const Case cases[] = {
        {"had before the builder", 2,
         [](LongList& t, CContainerUI*) {
             // Row 2 made anew: a child of its own, then the builder.
             t.list->RemoveAt(2);
             auto* row = new CListContainerElementUI;
             row->SetFixedHeight(kRowHeight);
             auto* own = new CLabelUI;
             row->Add(own);
             row->SetChildBuilder(t.builder, 2);
             t.list->AddAt(row, 2);
             return own;
         }},
        {"added before the row was built", 900,
         [](LongList&, CContainerUI* row) {
             auto* own = new CLabelUI;
             row->Add(own);
             return own;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LongList t(1000);
        CControlUI* own = c.add(t, t.Row(c.index));
        CContainerUI* row = t.Row(c.index);
        // In view, then far from it.
        t.list->SetScrollPos(UiSize{0, c.index * kRowHeight});
        t.pm.UpdateLayout();
        t.list->SetScrollPos(UiSize{0, c.index > 500 ? 0 : 900 * kRowHeight});
        t.pm.UpdateLayout();
        if (row->HasPendingChildren()) {
            ADD_FAILURE() << "its own child dropped with the built ones";
            continue;
        }
        EXPECT_EQ(row->GetItemIndex(own), c.index == 2 ? 0 : 2);
        EXPECT_EQ(row->GetCount(), 3);
    }
}

// A list and a vertical layout of the same rows, changed alike: after each
// change the rows lie at the same places in view, the content is as long
// and the two look the same, whether the list found its rows by their
// offsets or (rows that float or have no height of their own) stacked them
// all.
TEST(LongListTest, RowsLieWhereAVerticalLayoutPutsThemAfterEveryChange) {
    struct Box {
        explicit Box(CContainerUI* c) : box(c) {
            pm.SetInitSize(320, kViewHeight);
            parent = new CVerticalLayoutUI;
            pm.AttachDialog(parent);
            parent->Add(box);
            box->EnableScrollBar(true);
            for (int i = 0; i < 300; ++i) box->Add(NewRow(i));
            pm.UpdateLayout();
        }
        static CControlUI* NewRow(int i) {
            auto* row = new CControlUI;
            row->SetFixedHeight(20 + i % 7 * 5);
            row->SetBkColor(0xFF000000u | static_cast<UiColor>(i * 2654435761u >> 8));
            if (i % 11 == 0) row->SetPadding({0, 3, 0, 2});
            if (i % 13 == 0) row->SetFixedWidth(150);
            return row;
        }
        CControlUI* Row(int i) { return box->GetItemAt(i); }
        CPaintManagerUI pm;
        CVerticalLayoutUI* parent = nullptr;
        CContainerUI* box;
    };
    struct Change {
        const char* what;
        std::function<void(Box&)> apply;
    };
    const Change changes[] = {
        {"nothing yet", [](Box&) {}},
        {"a row above the view grows", [](Box& b) { b.Row(5)->SetFixedHeight(90); }},
        {"a row in view is hidden", [](Box& b) { b.Row(101)->SetVisible(false); }},
        {"a row above the view is hidden", [](Box& b) { b.Row(7)->SetVisible(false); }},
        {"and shown again", [](Box& b) { b.Row(7)->SetVisible(true); }},
        {"a row is hidden while the list's parent is",
         [](Box& b) {
             b.parent->SetVisible(false);
             b.Row(30)->SetVisible(false);
             b.Row(31)->SetFixedHeight(61);
             b.parent->SetVisible(true);
         }},
        {"a row gets margins", [](Box& b) { b.Row(9)->SetPadding({4, 10, 0, 12}); }},
        {"a row is held to a least and a most height",
         [](Box& b) {
             b.Row(10)->SetMinHeight(70);
             b.Row(12)->SetMaxHeight(8);
         }},
        {"a row comes in the middle", [](Box& b) { b.box->AddAt(Box::NewRow(1), 50); }},
        {"a row comes at the end", [](Box& b) { b.box->Add(Box::NewRow(2)); }},
        {"a row goes in the middle", [](Box& b) { b.box->RemoveAt(60); }},
        {"the last row goes", [](Box& b) { b.box->RemoveAt(b.box->GetCount() - 1); }},
        {"a row moves to the top", [](Box& b) { b.box->SetItemIndex(b.Row(200), 0); }},
        {"the rows get a gap", [](Box& b) { b.box->SetChildPadding(4); }},
        {"a row shares the room left", [](Box& b) { b.Row(3)->SetFixedHeight(0); }},
        {"and has a height again", [](Box& b) { b.Row(3)->SetFixedHeight(25); }},
        {"a row floats", [](Box& b) { b.Row(4)->SetFloatPos({10, 10, 100, 30}); }},
        {"and is stacked again", [](Box& b) { b.Row(4)->SetFloat(false); }},
        {"the list narrows", [](Box& b) { b.pm.SetClientSize(250, kViewHeight); }},
    };
    Box list(new CListUI), stack(new CVerticalLayoutUI);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(list);
        change.apply(stack);
        ASSERT_EQ(list.box->GetCount(), stack.box->GetCount());
        for (int y : {0, 1000, 2917, 1 << 20}) {
            SCOPED_TRACE(y);
            for (Box* b : {&list, &stack}) {
                b->box->SetScrollPos(UiSize{0, y});
                b->pm.UpdateLayout();
            }
            ASSERT_EQ(list.box->GetScrollRange(), stack.box->GetScrollRange());
            ASSERT_EQ(list.box->GetScrollPos(), stack.box->GetScrollPos());
            const UiRect view = stack.box->GetPos();
            for (int i = 0; i < stack.box->GetCount(); ++i) {
                const UiRect& a = list.Row(i)->GetPos();
                const UiRect& b = stack.Row(i)->GetPos();
                if (!a.Intersect(view).IsEmpty() || !b.Intersect(view).IsEmpty()) {
                    ASSERT_EQ(a, b) << "row " << i;
                }
            }
            cairo_surface_t* a = list.pm.RenderToSurface();
            cairo_surface_t* b = stack.pm.RenderToSurface();
            const int bytes = cairo_image_surface_get_stride(a) * kViewHeight;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(a)), bytes),
                      std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(b)), bytes));
            cairo_surface_destroy(a);
            cairo_surface_destroy(b);
            // A click lands on the same row.
            const UiPoint pt{40, kViewHeight / 2};
            CControlUI* hitA = list.pm.FindControl(pt);
            CControlUI* hitB = stack.pm.FindControl(pt);
            EXPECT_EQ(hitA ? list.box->GetItemIndex(hitA) : -1, hitB ? stack.box->GetItemIndex(hitB) : -1);
        }
    }
}

TEST(LightControlTest, ButtonsOfOneKindShareTheirImagesAndNames) {
    CButtonUI a, b;
    for (CButtonUI* button : {&a, &b}) {
        button->SetName(L"plugin_download_btn");
        button->SetNormalImage(L"img/download.png");
        button->SetHotImage(L"img/download_hot.png");
    }
    EXPECT_EQ(a.GetImageSet().Key(), b.GetImageSet().Key());
    EXPECT_EQ(&a.GetName(), &b.GetName()) << "one copy of the name";
    EXPECT_EQ(a.GetHotImage(), L"img/download_hot.png");

    // Changing one button's image leaves the other's as it was.
    b.SetHotImage(L"img/view_hot.png");
    EXPECT_NE(a.GetImageSet().Key(), b.GetImageSet().Key());
    EXPECT_EQ(a.GetHotImage(), L"img/download_hot.png");
    EXPECT_EQ(b.GetHotImage(), L"img/view_hot.png");
    EXPECT_EQ(b.GetNormalImage(), L"img/download.png");
    b.SetHotImage(L"img/download_hot.png");
    EXPECT_EQ(a.GetImageSet().Key(), b.GetImageSet().Key()) << "back to the shared set";

    // Rarely set attributes read as unset until set.
    CLabelUI plain;
    EXPECT_EQ(plain.GetToolTip(), L"");
    EXPECT_EQ(plain.GetMaxWidth(), 9999);
    EXPECT_EQ(plain.GetPadding(), UiRect{});
    plain.SetToolTip(L"提示");
    plain.SetPadding({1, 2, 3, 4});
    EXPECT_EQ(plain.GetToolTip(), L"提示");
    EXPECT_EQ(plain.GetPadding(), (UiRect{1, 2, 3, 4}));
    EXPECT_EQ(plain.GetMaxWidth(), 9999);
}
