// Filling a catalogue list: 1,000 and 20,000 rows of a dozen controls each,
// built in code as the list handlers do, laid out once, relaid after a row
// grows, and removed again. Compare the build-and-layout time with the 100 ms
// a user would notice, and the two lengths with each other: the cost of a
// row should not grow with the list.
#include <benchmark/benchmark.h>

#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"

namespace {

constexpr int kFewRows = 1000;
constexpr int kManyRows = 20000;

CListContainerElementUI* MakeRow(int i) {
    auto* row = new CListContainerElementUI;
    row->SetName(L"game_item");
    row->SetFixedHeight(64);
    row->SetUserData(std::to_wstring(i));
    const wchar_t* names[] = {L"", L"", L"game_detail_label", L"", L"", L"", L"game_download_btn", L"",
                              L"game_canceldownload_btn", L"game_startexe_btn", L"game_startexedrop_btn",
                              L"game_version_label"};
    for (int c = 0; c < 12; ++c) {
        CControlUI* child = (c >= 6 && c != 7) ? static_cast<CControlUI*>(new CButtonUI) : new CLabelUI;
        child->SetName(names[c]);
        child->SetFloatPos(UiRect{10 + c * 60, 10, 60 + c * 60, 54});
        child->SetText(L"游戏名称 " + std::to_wstring(i));
        if (c == 3 || c == 5 || c == 7 || c == 8) child->SetVisible(false);
        row->Add(child);
    }
    return row;
}

struct ListWindow {
    ListWindow() {
        pm.SetInitSize(760, 600);
        list = new CListUI;
        list->EnableScrollBar(true);
        pm.AttachDialog(list);
    }
    CPaintManagerUI pm;
    CListUI* list;
};

void Fill(ListWindow& w, int rows) {
    for (int i = 0; i < rows; ++i) w.list->Add(MakeRow(i));
    w.pm.UpdateLayout();
}

// The first list of a length also pays for mapping its memory (page faults);
// a client that showed a list before has it already.
void WarmUp(int rows) {
    ListWindow w;
    Fill(w, rows);
}

void BM_BuildAndLayout(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    WarmUp(rows);
    for (auto _ : state) {
        ListWindow w;
        Fill(w, rows);
        benchmark::DoNotOptimize(w.list->GetItemAt(rows - 1)->GetPos());
        state.PauseTiming();  // tearing the window down is not part of the fill
        w.list->RemoveAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndLayout)->Arg(kFewRows)->Arg(kManyRows)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterOneRowGrows(benchmark::State& state) {
    ListWindow w;
    Fill(w, kManyRows);
    int h = 64;
    for (auto _ : state) {
        h = h == 64 ? 200 : 64;
        w.list->GetItemAt(10)->SetFixedHeight(h);
        w.pm.UpdateLayout();
    }
}
BENCHMARK(BM_RelayoutAfterOneRowGrows)->Unit(benchmark::kMillisecond);

void BM_RemoveAll(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    WarmUp(rows);
    for (auto _ : state) {
        state.PauseTiming();
        ListWindow w;
        Fill(w, rows);
        state.ResumeTiming();
        w.list->RemoveAll();
    }
}
BENCHMARK(BM_RemoveAll)->Arg(kFewRows)->Arg(kManyRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
