// The native edit's selection in a real window under Xvfb: once the focus
// moves to another control of the window (Tab, a press on what the kit
// draws) no text stays highlighted in the edit it left, and the caret stays
// where it was; a window that only loses the keyboard to another window
// keeps the selection, as its focus stays in the edit.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>

#include "KitTestSupport.h"
#include "uikit/Edit.h"
#include "uikit/PaintManager.h"
#include "ui/UiTestSupport.h"

namespace {

const char* const kTwoEdits =
    "<Window size=\"400,200\"><Container bkcolor=\"#FF303030\">"
    "<RichEdit name=\"first\" float=\"true\" pos=\"20,20,380,56\" bkcolor=\"#FFFFFFFF\" textcolor=\"#FF000000\"/>"
    "<RichEdit name=\"second\" float=\"true\" pos=\"20,80,380,116\" bkcolor=\"#FFFFFFFF\" textcolor=\"#FF000000\"/>"
    "<Label float=\"true\" pos=\"20,140,380,180\" text=\"说明\" textcolor=\"#FFFFFFFF\"/>"
    "</Container></Window>";

class EditSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_NE(wnd.Create(nullptr, L"Quelora"), nullptr);
        wnd.ShowWindow(true);
        ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(), [&] { return Entry(L"second") != nullptr; }));
    }
    void TearDown() override { wnd.Close(0); }

    GtkWidget* Entry(const wchar_t* name) {
        return static_cast<CEditUI*>(wnd.m_pm.FindControl(name))->GetNativeEntry();
    }
    GtkWidget* Window() { return wnd.GetHWND(); }
    // The first edit holds "魔兽世界插件", all of it selected, the caret at its end.
    void SelectAllInFirst() {
        wnd.m_pm.FindControl(L"first")->SetFocus();
        ASSERT_TRUE(kittest::PumpUntil(g_main_context_default(),
                                       [&] { return gtk_window_get_focus(GTK_WINDOW(Window())) == Entry(L"first"); }));
        gtk_entry_set_text(GTK_ENTRY(Entry(L"first")), "魔兽世界插件");
        gtk_editable_select_region(GTK_EDITABLE(Entry(L"first")), 0, -1);
        ASSERT_TRUE(Selected(L"first"));
    }
    bool Selected(const wchar_t* name) {
        return gtk_editable_get_selection_bounds(GTK_EDITABLE(Entry(name)), nullptr, nullptr);
    }
    // The window as the X server tells it that another window took the keyboard.
    void LoseKeyboard() {
        GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
        ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
        ev->focus_change.in = FALSE;
        gtk_widget_send_focus_change(Window(), ev);
        gdk_event_free(ev);
    }

    kittest::LayoutWnd wnd{kTwoEdits};
};

} // namespace

TEST_F(EditSelectionTest, TheSelectionGoesWhenTheFocusMovesToAnotherControl) {
    struct Case {
        const char* what;
        std::function<void()> move;
        bool kept;
    } cases[] = {
        {"Tab to the next edit", [&] { uitest::SendKey(Window(), GDK_KEY_Tab); }, false},
        {"a press on a label", [&] { uitest::SendButton(Window(), GDK_BUTTON_PRESS, 60, 160); }, false},
        {"another window takes the keyboard", [&] { LoseKeyboard(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectAllInFirst();
        c.move();
        EXPECT_EQ(Selected(L"first"), c.kept);
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(Entry(L"first"))), 6) << "the caret stays at the end";
        EXPECT_EQ(wnd.m_pm.FindControl(L"first")->GetText(), L"魔兽世界插件");
    }
}
