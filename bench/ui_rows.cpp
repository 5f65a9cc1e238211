// A catalogue list of game rows in the main window built from the real skin:
// each row a list element of 743 x 64 with the floating children the game
// list gives it (icon, name, detail, speed, size, state, download button,
// progress, cancel, start buttons, version label, picture strip), added to
// "game_list", laid out, painted once, and removed again; at 1,000 and at
// 20,000 rows, so that the cost of a row shows whether it grows with the
// list. For scale, the same 1,000 rows as GTK widgets in a GtkListBox (needs
// a display). Goal: build and lay out 20,000 rows in under 100 ms.
//
// After the table it prints the cost of a row at both sizes and the ratios
// 20,000 / 1,000 (1.0 when linear) and GtkListBox / kit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

constexpr int kFewRows = 1000;
constexpr int kManyRows = 20000;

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

void FillList(MainTree& t, int rows) {
    for (int i = 0; i < rows; ++i) AddGameRow(t.list, i, i % 3 == 0);
}

// A first list of this length, filled and emptied before timing: the memory
// for its controls (about 10 KB a row) is then mapped, as in a client that
// has shown a list before. On the virtual machine of these figures a first
// fill pays several times the kit's own cost in page faults.
void WarmUp(MainTree& t, int rows) {
    FillList(t, rows);
    t.pm.UpdateLayout();
    t.list->RemoveAll();
    t.pm.UpdateLayout();
}

void BM_GameRows_BuildAndLayout(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    MainTree t;
    WarmUp(t, rows);
    for (auto _ : state) {
        FillList(t, rows);
        t.pm.UpdateLayout();
        benchmark::DoNotOptimize(t.list->GetItemAt(rows - 1)->GetPos());
        state.PauseTiming();
        t.list->RemoveAll();
        t.pm.UpdateLayout();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameRows_BuildAndLayout)->Arg(kFewRows)->Arg(kManyRows)->Unit(benchmark::kMillisecond);

void BM_GameRows_BuildLayoutAndPaint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    MainTree t;
    WarmUp(t, rows);
    for (auto _ : state) {
        FillList(t, rows);
        cairo_surface_t* frame = t.pm.RenderToSurface();
        state.PauseTiming();
        cairo_surface_destroy(frame);
        t.list->RemoveAll();
        t.pm.UpdateLayout();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameRows_BuildLayoutAndPaint)->Arg(kFewRows)->Arg(kManyRows)->Unit(benchmark::kMillisecond);

// A new answer replaces the list: every row goes, with its named children.
void BM_GameRows_RemoveAll(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    MainTree t;
    WarmUp(t, rows);
    for (auto _ : state) {
        state.PauseTiming();
        FillList(t, rows);
        t.pm.UpdateLayout();
        state.ResumeTiming();
        t.list->RemoveAll();
        t.pm.UpdateLayout();
    }
}
BENCHMARK(BM_GameRows_RemoveAll)->Arg(kFewRows)->Arg(kManyRows)->Unit(benchmark::kMillisecond);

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
    const int rows = static_cast<int>(state.range(0));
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
        for (int i = 0; i < rows; ++i) gtk_container_add(GTK_CONTAINER(list), GtkRow(i, i % 3 == 0));
        gtk_widget_show_all(window);
        while (gtk_events_pending()) gtk_main_iteration();
        GtkAllocation last;
        gtk_widget_get_allocation(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), rows - 1)), &last);
        benchmark::DoNotOptimize(last);
        state.PauseTiming();
        gtk_widget_destroy(window);
        while (gtk_events_pending()) gtk_main_iteration();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GtkListBox_BuildAndLayout)->Arg(kFewRows)->Unit(benchmark::kMillisecond);

// The console table, plus the time of every run kept by name for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds of a run, or 0 when it did not run.
    double Ms(const std::string& name) const {
        auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

void PrintSummary(const SummaryReporter& r) {
    auto perRow = [&](const std::string& bench, int rows) { return r.Ms(bench + "/" + std::to_string(rows)) * 1000 / rows; };
    std::printf("\n%-36s %12s %12s %14s\n", "per row (us)", "1,000 rows", "20,000 rows", "20,000/1,000");
    for (const char* bench : {"BM_GameRows_BuildAndLayout", "BM_GameRows_BuildLayoutAndPaint", "BM_GameRows_RemoveAll"}) {
        double few = perRow(bench, kFewRows), many = perRow(bench, kManyRows);
        std::printf("%-36s %12.2f %12.2f %14.2f\n", bench + 3, few, many, few > 0 ? many / few : 0.0);
    }
    double kit = perRow("BM_GameRows_BuildAndLayout", kFewRows);
    double gtk = perRow("BM_GtkListBox_BuildAndLayout", kFewRows);
    if (kit > 0 && gtk > 0) std::printf("GtkListBox / kit at 1,000 rows: %.0f\n", gtk / kit);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(reporter);
    return 0;
}
