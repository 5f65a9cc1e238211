// A list of 100,000 rows in a real window under Xvfb, used as a person
// would through the X server's test input: the scroll bar's thumb dragged to
// the bottom shows the last rows, and a click there reaches the last row's
// button.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "KitTestSupport.h"
#include "uikit/Button.h"
#include "uikit/ChildBuilder.h"
#include "uikit/Label.h"
#include "uikit/List.h"
#include "uikit/ScrollBar.h"
#include "support/XWindows.h"

namespace bigwindow {
namespace {

constexpr int kRows = 100000;
constexpr int kRowPx = 40;

// Row i: its number, and a button named after it.
class NumberedRows : public CChildBuilderUI {
public:
    void BuildChildren(CContainerUI* row, intptr_t i) override {
        auto* label = new CLabelUI;
        row->Add(label);
        label->SetFloatPos({8, 4, 200, 36});
        label->SetText(L"第" + std::to_wstring(i + 1) + L"行");
        label->SetTextColor(0xFF000000);
        auto* button = new CButtonUI;
        button->SetName(Name(i));
        row->Add(button);
        button->SetFloatPos({220, 6, 320, 34});
        button->SetBkColor(0xFF3070C0);
        button->SetTextColor(0xFFFFFFFF);
        button->SetText(L"安装");
    }
    bool MayMake(const std::wstring& name, intptr_t i) const override { return name == Name(i); }
    static std::wstring Name(intptr_t i) { return L"install_" + std::to_wstring(i); }
};

// Moves the X server's pointer over a point of the window's layout.
bool PointAt(CWindowWnd& wnd, UiPoint p) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(wnd.GetHWND()), &x, &y);
    const UiRect shown = wnd.ToScreen(UiRect{p.x, p.y, p.x + 1, p.y + 1});
    return testsupport::MovePointer("", x + shown.left, y + shown.top);
}

UiPoint Middle(const UiRect& r) { return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

} // namespace

TEST(LongListWindowTest, DraggedToTheEndAndClickedThere) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    kittest::UseFixtureSkin();
    kittest::LayoutWnd wnd("<Window size=\"360,400\"><List name=\"list\" vscrollbar=\"true\" bkcolor=\"#FFF4F4F4\"/></Window>");
    ASSERT_NE(wnd.Create(nullptr, L"Quelora"), nullptr);
    kittest::Recorder rec;
    wnd.m_pm.AddNotifier(&rec);
    auto* list = static_cast<CListUI*>(wnd.m_pm.FindControl(L"list"));
    ASSERT_NE(list, nullptr);
    list->GetVerticalScrollBar()->SetFixedWidth(14);
    list->GetVerticalScrollBar()->SetThumbColor(0xFF808080);
    auto rows = std::make_shared<NumberedRows>();
    for (int i = 0; i < kRows; ++i) {
        auto* row = new CListContainerElementUI;
        list->Add(row);
        row->SetFixedHeight(kRowPx);
        row->SetChildBuilder(rows, i);
    }
    wnd.ShowWindow(true);
    GMainContext* ctx = g_main_context_default();
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return gtk_widget_get_mapped(wnd.GetHWND()); }, 60000));
    CScrollBarUI* bar = list->GetVerticalScrollBar();
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return bar->IsOwnVisible(); }));
    const int range = kRows * kRowPx - list->GetPos().Height();
    ASSERT_EQ(bar->GetScrollRange(), range);

    // The thumb pressed and dragged to the bottom of its bar.
    ASSERT_TRUE(PointAt(wnd, Middle(bar->GetThumbRect())));
    testsupport::PressButton(true);
    ASSERT_TRUE(PointAt(wnd, UiPoint{Middle(bar->GetPos()).x, bar->GetPos().bottom - 2}));
    testsupport::PressButton(false);
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return list->GetScrollPos().cy == range; }, 60000))
        << "at " << list->GetScrollPos().cy << " of " << range;

    // The last row lies at the bottom of the view, built, among few built rows.
    wnd.m_pm.UpdateLayout();
    auto* last = static_cast<CContainerUI*>(list->GetItemAt(kRows - 1));
    EXPECT_EQ(last->GetPos().bottom, list->GetPos().bottom);
    ASSERT_FALSE(last->HasPendingChildren());
    int built = 0;
    for (int i = 0; i < kRows; ++i) built += list->GetItemAt(i)->HasPendingChildren() ? 0 : 1;
    EXPECT_LT(built, 3 * 400 / kRowPx + 4) << "the rows about the view only";

    CControlUI* button = wnd.m_pm.FindControl(NumberedRows::Name(kRows - 1));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->GetParent(), last);
    rec.Clear();
    ASSERT_TRUE(PointAt(wnd, Middle(button->GetPos())));
    testsupport::ClickButton();
    ASSERT_TRUE(kittest::PumpUntil(ctx, [&] { return !rec.Of(L"click").empty(); }, 60000));
    EXPECT_EQ(rec.Of(L"click"), (std::vector<std::wstring>{NumberedRows::Name(kRows - 1)}));

    cairo_surface_t* shot = wnd.m_pm.RenderToSurface();
    EXPECT_TRUE(kittest::Near(kittest::PixelAt(shot, 230, list->GetPos().bottom - 20), 0xFF3070C0))
        << "the last row's button is drawn at the bottom";
    const std::string shots = std::string(QUELORA_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(shots);
    cairo_surface_write_to_png(shot, (shots + "/long-list-100000-end.png").c_str());
    cairo_surface_destroy(shot);
    wnd.Close(0);
}

} // namespace bigwindow
