// An edit that holds controls (the send-code button inside the code box, the
// search button inside a search box): the builder keeps them, they sit over
// the edit where the layout puts them, take their own clicks, follow the
// edit's visibility and leave with it; the native entry covers only the text
// area so that they stay visible.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "KitTestSupport.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/Edit.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace {

// A 300 x 36 box at 20,20 with a red button at its right end, in the text
// padding; a second, plain edit with nothing inside.
const char* const kLayout =
    "<Window size=\"400,120\"><Container name=\"root\" bkcolor=\"#FF000000\">"
    "<RichEdit name=\"verify_code\" float=\"true\" pos=\"20,20,320,56\" textpadding=\"10,0,110,0\""
    " bkcolor=\"#FF202020\">"
    "<Button name=\"send_verify_btn\" float=\"true\" pos=\"196,6,294,30\" bkcolor=\"#FFFF0000\"/>"
    "</RichEdit>"
    "<Edit name=\"plain\" float=\"true\" pos=\"20,70,320,100\" textpadding=\"4,2,4,2\"/>"
    "</Container></Window>";

struct Tree : kittest::TextTree {
    Tree() : TextTree(kLayout) {}
    CEditUI* Edit() { return static_cast<CEditUI*>(pm.FindControl(L"verify_code")); }
    CControlUI* Button() { return pm.FindControl(L"send_verify_btn"); }
};

UiPoint Mid(const UiRect& r) { return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

} // namespace

TEST(EditChildrenTest, ButtonInsideAnEditIsBuiltPlacedAndClickable) {
    Tree t;
    CEditUI* edit = t.Edit();
    CControlUI* button = t.Button();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr) << "the builder dropped the edit's child";
    EXPECT_EQ(button->GetParent(), edit);
    EXPECT_EQ(edit->GetChildCount(), 1);
    EXPECT_EQ(button->GetPos(), (UiRect{216, 26, 314, 50}));
    EXPECT_EQ(edit->GetTextRect(), (UiRect{30, 20, 210, 56}));
    EXPECT_EQ(static_cast<CEditUI*>(t.pm.FindControl(L"plain"))->GetTextRect(), (UiRect{24, 72, 316, 98}));

    // A press on the button is the button's; a press on the text is the edit's.
    EXPECT_EQ(t.pm.FindControl(Mid(button->GetPos())), button);
    EXPECT_EQ(t.pm.FindControl(UiPoint{40, 38}), edit);
    t.pm.Click(Mid(button->GetPos()));
    t.pm.Click(UiPoint{40, 38});
    EXPECT_EQ(t.rec.Of(L"click"), (std::vector<std::wstring>{L"send_verify_btn"}));

    // It is drawn over the edit.
    cairo_surface_t* shot = t.pm.RenderToSurface();
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(shot, 260, 38), 0xFFFF0000));
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(shot, 100, 38), 0xFF202020));
    cairo_surface_destroy(shot);
}

TEST(EditChildrenTest, ChildFollowsTheEditsVisibilityAndGoesWithIt) {
    Tree t;
    CEditUI* edit = t.Edit();
    CControlUI* button = t.Button();
    edit->SetVisible(false);
    EXPECT_FALSE(button->IsVisible());
    t.pm.Click(Mid(button->GetPos()));
    EXPECT_TRUE(t.rec.Of(L"click").empty());
    edit->SetVisible(true);
    EXPECT_TRUE(button->IsVisible());

    // Removing the edit takes the button's name and timers with it.
    t.pm.SetTimer(button, 4197, 1000);
    auto* root = static_cast<CContainerUI*>(t.pm.FindControl(L"root"));
    ASSERT_TRUE(root->Remove(edit));
    EXPECT_EQ(t.pm.FindControl(L"send_verify_btn"), nullptr);
    EXPECT_FALSE(t.pm.HasTimer(button, 4197));
}

namespace {

class EditWnd : public CWindowWnd {
public:
    explicit EditWnd(const char* layout = kLayout) : m_layout(layout) {}
    CPaintManagerUI pm;

protected:
    void OnCreate() override {
        pm.Init(this);
        CDialogBuilder builder;
        pm.AttachDialog(builder.CreateFromText(m_layout, nullptr, &pm));
    }

private:
    const char* m_layout;
};

// Where the native entry of an edit is now (client coordinates).
UiRect EntryRect(CEditUI* edit) {
    GtkWidget* entry = edit->GetNativeEntry();
    if (!entry || !gtk_widget_get_visible(entry)) return UiRect{};
    GtkAllocation a;
    gtk_widget_get_allocation(entry, &a);
    return UiRect{a.x, a.y, a.x + a.width, a.y + a.height};
}

} // namespace

TEST(EditChildrenTest, NativeEntryCoversOnlyTheTextArea) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    EditWnd wnd;
    wnd.Create(nullptr, L"Quelora");
    wnd.ShowWindow(true);
    auto* edit = static_cast<CEditUI*>(wnd.pm.FindControl(L"verify_code"));
    EXPECT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return EntryRect(edit) == edit->GetTextRect(); }))
        << EntryRect(edit).left << "," << EntryRect(edit).top << " " << EntryRect(edit).Width() << "x"
        << EntryRect(edit).Height();
    wnd.Close(0);
}

TEST(EditChildrenTest, EntryOfAPageShownLaterTakesItsPlace) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    // The login window's case: the code page's fields appear after a click.
    EditWnd wnd(
        "<Window size=\"400,120\"><TabLayout name=\"pages\">"
        "<Container><Edit name=\"first\" float=\"true\" pos=\"10,10,210,40\"/></Container>"
        "<Container><Edit name=\"second\" float=\"true\" pos=\"20,50,320,86\" textpadding=\"10,0,10,0\"/></Container>"
        "</TabLayout></Window>");
    wnd.Create(nullptr, L"Quelora");
    wnd.ShowWindow(true);
    auto* first = static_cast<CEditUI*>(wnd.pm.FindControl(L"first"));
    auto* second = static_cast<CEditUI*>(wnd.pm.FindControl(L"second"));
    ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return EntryRect(first) == first->GetTextRect(); }));
    static_cast<CTabLayoutUI*>(wnd.pm.FindControl(L"pages"))->SelectItem(1);
    EXPECT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] {
        return !second->GetTextRect().IsEmpty() && EntryRect(second) == second->GetTextRect();
    })) << EntryRect(second).Width() << "x" << EntryRect(second).Height();
    EXPECT_FALSE(gtk_widget_get_visible(first->GetNativeEntry()));
    wnd.Close(0);
}
