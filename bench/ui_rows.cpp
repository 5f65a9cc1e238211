// A catalogue list of 5,000 game rows in the main window built from the real
// skin: each row a list element of 743 x 64 with the floating children the
// game list gives it (icon, name, detail, speed, size, state, download
// button, progress, cancel, start buttons, version label, picture strip),
// added to "game_list", laid out, and the window painted once. For scale,
// the same rows as GTK widgets in a GtkListBox (needs a display). Goal:
// build and lay out 5,000 rows in under 100 ms.
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include "skins/SkinZip.h"
#include "ui/ContainerExUI.h"
#include "uikit/Button.h"
#include "uikit/DialogBuilder.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"
#include "uikit/ScrollBar.h"
#include "uikit/Window.h"

namespace {

constexpr int kRows = 5000;

struct OwnElements : IDialogBuilderCallback {
    CControlUI* CreateControl(const std::wstring& name) override {
        return name == L"ContainerEx" ? new CContainerExUI : nullptr;
    }
};

// The main window's tree with the game page showing "game_list".
struct MainTree {
    MainTree() {
        std::string_view zip = skins::QueloraplaySkinZip();
        CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
        OwnElements own;
        CDialogBuilder builder;
        pm.AttachDialog(builder.Create(L"main.xml", L"", &own, &pm));
        list = static_cast<CListUI*>(pm.FindControl(L"game_list")->GetInterface(L"List"));
        for (CControlUI* c = list; c->GetParent(); c = c->GetParent())
            if (auto* tab = static_cast<CTabLayoutUI*>(c->GetParent()->GetInterface(L"TabLayout"))) tab->SelectItem(c);
        pm.UpdateLayout();
    }
    CPaintManagerUI pm;
    CListUI* list = nullptr;
};

template <class T>
T* Child(CContainerUI* row, UiRect pos, const wchar_t* name = L"") {
    auto* c = new T;
    row->Add(c);
    c->SetName(name);
    c->SetFloatPos(pos);
    return c;
}

void AddGameRow(CListUI* list, int i, bool installed) {
    auto* row = new CListContainerElementUI;
    list->Add(row);
    row->SetName(L"game_item");
    row->SetFixedWidth(743);
    row->SetFixedHeight(64);
    row->SetUserData(std::to_wstring(100000 + i));
    Child<CControlUI>(row, {20, 12, 60, 52})->SetBkImage(L"/img/GameIconDef.png");
    auto* name = Child<CLabelUI>(row, {76, 12, 376, 32});
    name->SetText(L"魔兽世界怀旧服 " + std::to_wstring(i));
    name->SetToolTip(name->GetText());
    name->SetTextColor(0xFFFFFFFF);
    name->SetAttribute(L"endellipsis", L"true");
    auto* detail = Child<CLabelUI>(row, {76, 32, 376, 52}, L"game_detail_label");
    detail->SetText(L"经典再现，重温艾泽拉斯的冒险旅程，与好友一起组队挑战副本。");
    detail->SetTextColor(0xFFA1A1A1);
    detail->SetFont(2);
    detail->SetAttribute(L"align", L"left");
    detail->SetAttribute(L"multiline", L"true");
    auto* speed = Child<CLabelUI>(row, {386, 22, 446, 42});
    speed->SetTextColor(0xFF43CF7C);
    speed->SetVisible(false);
    Child<CLabelUI>(row, {464, 22, 560, 42})->SetText(L"12.35GB");
    auto* state = Child<CLabelUI>(row, {568, 22, 639, 42});
    state->SetText(installed ? L"已安装" : L"");
    state->SetVisible(installed);
    auto* download = Child<CButtonUI>(row, {644, 19, 726, 45}, L"game_download_btn");
    download->SetText(L"下载");
    download->SetNormalImage(L"img/download.png");
    download->SetHotImage(L"img/download_hot.png");
    download->SetVisible(!installed);
    auto* progress = Child<CControlUI>(row, {0, 0, 0, 64});
    progress->SetBkImage(L"img/process.png");
    progress->SetVisible(false);
    auto* cancel = Child<CButtonUI>(row, {673, 20, 697, 44}, L"game_canceldownload_btn");
    cancel->SetToolTip(L"取消下载");
    cancel->SetBkImage(L"img/cancel.png");
    cancel->SetVisible(false);
    auto* start = Child<CButtonUI>(row, {644, 19, 711, 45}, L"game_startexe_btn");
    start->SetText(L"启动游戏");
    start->SetNormalImage(L"img/startexe_nor.png");
    start->SetVisible(installed);
    auto* drop = Child<CButtonUI>(row, {711, 19, 726, 45}, L"game_startexedrop_btn");
    drop->SetNormalImage(L"img/startexedrop_nor.png");
    drop->SetVisible(installed);
    auto* version = Child<CLabelUI>(row, {76, 64, 376, 84}, L"game_version_label");
    version->SetText(L"版本：");
    version->SetVisible(false);
    auto* pictures = Child<CHorizontalLayoutUI>(row, {76, 90, 726, 190}, L"game_picture_hor");
    pictures->SetChildPadding(10);
    pictures->EnableScrollBar(false, true);
    pictures->GetHorizontalScrollBar()->SetFixedHeight(2);
}

void FillList(MainTree& t) {
    for (int i = 0; i < kRows; ++i) AddGameRow(t.list, i, i % 3 == 0);
}

void BM_GameRows_BuildAndLayout(benchmark::State& state) {
    MainTree t;
    for (auto _ : state) {
        FillList(t);
        t.pm.UpdateLayout();
        benchmark::DoNotOptimize(t.list->GetItemAt(kRows - 1)->GetPos());
        state.PauseTiming();
        t.list->RemoveAll();
        t.pm.UpdateLayout();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_GameRows_BuildAndLayout)->Unit(benchmark::kMillisecond);

void BM_GameRows_BuildLayoutAndPaint(benchmark::State& state) {
    MainTree t;
    for (auto _ : state) {
        FillList(t);
        cairo_surface_t* frame = t.pm.RenderToSurface();
        state.PauseTiming();
        cairo_surface_destroy(frame);
        t.list->RemoveAll();
        t.pm.UpdateLayout();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameRows_BuildLayoutAndPaint)->Unit(benchmark::kMillisecond);

// The same rows as GTK widgets: a GtkFixed per row in a GtkListBox, shown
// in an off-screen window and laid out.
GtkWidget* GtkRow(int i, bool installed) {
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, 743, 64);
    auto put = [&](GtkWidget* w, int x, int y, int cx, int cy, bool shown = true) {
        gtk_widget_set_size_request(w, cx, cy);
        gtk_fixed_put(GTK_FIXED(fixed), w, x, y);
        gtk_widget_set_no_show_all(w, !shown);
        if (shown) gtk_widget_show(w);
    };
    put(gtk_image_new_from_icon_name("applications-games", GTK_ICON_SIZE_DND), 20, 12, 40, 40);
    GtkWidget* name = gtk_label_new(("魔兽世界怀旧服 " + std::to_string(i)).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    put(name, 76, 12, 300, 20);
    GtkWidget* detail = gtk_label_new("经典再现，重温艾泽拉斯的冒险旅程，与好友一起组队挑战副本。");
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    put(detail, 76, 32, 300, 20);
    put(gtk_label_new(""), 386, 22, 60, 20, false);
    put(gtk_label_new("12.35GB"), 464, 22, 96, 20);
    put(gtk_label_new("已安装"), 568, 22, 71, 20, installed);
    put(gtk_button_new_with_label("下载"), 644, 19, 82, 26, !installed);
    put(gtk_progress_bar_new(), 0, 0, 1, 64, false);
    put(gtk_button_new(), 673, 20, 24, 24, false);
    put(gtk_button_new_with_label("启动游戏"), 644, 19, 67, 26, installed);
    put(gtk_button_new(), 711, 19, 15, 26, installed);
    put(gtk_label_new("版本："), 76, 64, 300, 20, false);
    return fixed;
}

void BM_GtkListBox_BuildAndLayout(benchmark::State& state) {
    if (!uikit::HasDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 743, 600);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget* list = gtk_list_box_new();
        gtk_container_add(GTK_CONTAINER(scroller), list);
        gtk_container_add(GTK_CONTAINER(window), scroller);
        for (int i = 0; i < kRows; ++i) gtk_container_add(GTK_CONTAINER(list), GtkRow(i, i % 3 == 0));
        gtk_widget_show_all(window);
        while (gtk_events_pending()) gtk_main_iteration();
        GtkAllocation last;
        gtk_widget_get_allocation(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), kRows - 1)), &last);
        benchmark::DoNotOptimize(last);
        state.PauseTiming();
        gtk_widget_destroy(window);
        while (gtk_events_pending()) gtk_main_iteration();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GtkListBox_BuildAndLayout)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
