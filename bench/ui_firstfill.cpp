// One first fill of a catalogue list in a fresh process, as a user meets it:
// the main window made from the real skin (not shown), then one answer handed
// to the list's real handler, the tree laid out and painted once. A process
// measures one fill; bench/ui_rows.sh starts one per measurement.
//
//   bench_ui_firstfill plugins N   N add-ons on the game page's add-on tab
//   bench_ui_firstfill games N     N games on the game page's game tab
//   bench_ui_firstfill scroll N    N games as above, then the list scrolled
//                                  from its top to its bottom half a view a
//                                  frame, each frame the scroll, the layout
//                                  and a paint of the window
//   bench_ui_firstfill rows N      N game rows added to the game tab's list
//                                  as the game list makes them, without an
//                                  answer to parse: the rows alone. A tree
//                                  whose kit builds rows when first needed
//                                  (uikit/ChildBuilder.h) gets them so; an
//                                  older one builds them at once, as it did.
//
// It prints one line of key=value pairs:
//   read_ms    the answer parsed and its records read, as the list's worker
//              does before it posts them
//   build_ms   the handler: rows made
//   layout_ms  the first layout after it
//   paint_ms   the first paint of the window after it
//   total_ms   the four together (the window's thread waits for the last
//              three)
//   heap_row   heap bytes the page keeps per row (rows and their records)
//   rows_row   the same less the records (what the rows themselves cost)
//   built_row  rows mode: the heap per row once every row has its controls
//              (as when something looked into each of them)
// and in scroll mode:
//   frames      scroll steps
//   frame_ms    the median frame
//   worst_ms    the slowest frame
//   scrolled_row the heap per row after the scroll, records included
//   built_rows  rows that hold their controls after the scroll
// With SCROLL_SLOWEST set it also lists the slowest hundredth of the frames
// (their numbers and times) on stderr: spread over the scroll they are the
// machine's, clustered they are the list's.
// Needs a display (xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <cairo.h>
#include <malloc.h>

#include "MainWndBench.h"
#include "core/Globals.h"
#include "core/Records.h"
#include "platform/Text.h"
#include "ui/ListRows.h"
#include "uikit/List.h"
#if __has_include("uikit/ChildBuilder.h")
#include "uikit/ChildBuilder.h"
#define FIRSTFILL_ROWS_WHEN_NEEDED 1
#endif

namespace {

using Clock = std::chrono::steady_clock;
using mainwndbench::BenchMainWnd;
using mainwndbench::Compact;
using mainwndbench::PluginAnswer;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

size_t HeapInUse() { return mallinfo2().uordblks; }

// Texts of the length the service sends, as PluginAnswer's.
std::string GameAnswer(int n) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
        Json::Value g;
        g["game_id"] = std::to_string(100000 + i);
        g["name"] = "魔兽世界怀旧服 " + std::to_string(i);
        g["detail"] = "经典再现，重温艾泽拉斯的冒险旅程，与好友一起组队挑战副本。";
        g["size"] = std::to_string(13260000000LL + i);
        g["install_type"] = i % 3 == 0 ? "2" : "1";
        g["labels"] = "角色扮演,多人在线";
        g["file_url_type"] = "0";
        g["charge_type"] = "0";
        g["icon"] = "";
        list.append(g);
    }
    return Compact(list);
}

// What a list's handler takes: the answer's text (an older tree, whose
// handler reads it) or its records, which the list's worker reads.
template <class Q, class A>
typename A::element_type SecondOf(void (CMainWnd::*)(std::unique_ptr<Q>, A));
template <auto handler>
using AnswerOf = decltype(SecondOf(handler));

template <class Answer, class T>
std::unique_ptr<Answer> Posted(const std::string& text, const T& blank) {
    if constexpr (std::is_same_v<Answer, std::string>)
        return std::make_unique<std::string>(text);
    else
        return std::make_unique<Answer>(ReadListAnswer(text, blank));
}

// The heap the records of an answer take, read as the handler reads them.
template <class T>
size_t RecordsHeap(const std::string& answer) {
    Json::Value root;
    if (!ParseAnswer(answer, root)) return 0;
    const size_t before = HeapInUse();
    auto* records = new std::deque<T>(ReadRecordList<T>(root));
    const size_t used = HeapInUse() - before;
    delete records;
    return used;
}

// A game row's children as the game list gives them (its download side
// addresses them by index): icon, name, detail, speed, size, state, download,
// progress, cancel, start and its menu arrow, version label, picture strip.
void AddGameChildren(CPaintManagerUI& pm, CContainerUI* row, int i, int& oneLine) {
    using namespace rows;
    const bool installed = i % 3 == 0;
    const std::wstring detail = L"经典再现，重温艾泽拉斯的冒险旅程，与好友一起组队挑战副本。";
    CLabelUI* text = AddItemHead(row, L"魔兽世界怀旧服 " + std::to_wstring(i), detail, L"game_detail_label", 52,
                                 std::to_wstring(13260000000LL + i), installed);
    AddDownloadButton(row, {644, 19, 726, 45}, L"game_download_btn", L"下载", installed);
    AddProgress(row);
    AddCancelButton(row, {673, 20, 697, 44}, L"game_canceldownload_btn");
    CButtonUI* start = AddButton(row, {644, 19, 711, 45}, L"game_startexe_btn", L"img/startexe_nor.png",
                                 L"img/startexe_hot.png");
    start->SetAttribute(L"align", L"left");
    start->SetTextColor(kWhite);
    start->SetTextPadding({6, 0, 0, 0});
    start->SetText(L"启动游戏");
    start->SetVisible(installed);
    AddButton(row, {711, 19, 726, 45}, L"game_startexedrop_btn", L"img/startexedrop_nor.png",
              L"img/startexedrop_hot.png")
        ->SetVisible(installed);
    const int extra = std::max(0, DetailTextHeight(pm, *text, detail, 300, oneLine) - 20);
    const int top = 52 + extra + 8;
    CLabelUI* version = AddLabel(row, {76, top, 231, top + 17}, kGrey, 2, L"版本：", L"game_version_label");
    version->SetVisible(false);
    AddPictureStrip(row, {76, top + 29, 732, top + 131}, L"game_picture_hor");
}

#ifdef FIRSTFILL_ROWS_WHEN_NEEDED
class GameRows : public CChildBuilderUI {
public:
    explicit GameRows(CPaintManagerUI& pm) : m_pm(pm) {}
    void BuildChildren(CContainerUI* row, intptr_t i) override {
        AddGameChildren(m_pm, row, static_cast<int>(i), m_oneLine);
    }
    bool MayMake(const std::wstring& name, intptr_t) const override {
        for (const wchar_t* n : {L"game_detail_label", L"game_download_btn", L"game_canceldownload_btn",
                                 L"game_startexe_btn", L"game_startexedrop_btn", L"game_version_label",
                                 L"game_picture_hor"})
            if (name == n) return true;
        return false;
    }

private:
    CPaintManagerUI& m_pm;
    int m_oneLine = -1;
};
#endif

void FillRows(CPaintManagerUI& pm, CContainerUI* list, int count) {
#ifdef FIRSTFILL_ROWS_WHEN_NEEDED
    auto kind = std::make_shared<GameRows>(pm);
#else
    int oneLine = -1;
#endif
    for (int i = 0; i < count; ++i) {
        auto* row = rows::AddRow<CListContainerElementUI>(list, L"game_item", 743, nullptr, std::to_wstring(100000 + i));
#ifdef FIRSTFILL_ROWS_WHEN_NEEDED
        row->SetChildBuilder(kind, i);
#else
        AddGameChildren(pm, row, i, oneLine);
#endif
    }
}

// Scrolls the list from its top to its bottom, half a view a frame; the
// time of each frame (scroll, layout, paint of the window).
std::vector<double> ScrollToTheEnd(CPaintManagerUI& pm, CContainerUI* list) {
    std::vector<double> frames;
    const int step = std::max(1, list->GetPos().Height() / 2);
    for (int y = step; y <= list->GetScrollRange().cy + step; y += step) {
        const auto t0 = Clock::now();
        list->SetScrollPos(UiSize{0, y});
        pm.UpdateLayout();
        cairo_surface_destroy(pm.RenderToSurface());
        frames.push_back(Ms(t0, Clock::now()));
    }
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "plugins" && mode != "games" && mode != "scroll" && mode != "rows") {
        std::fprintf(stderr, "usage: %s plugins|games|scroll|rows N\n", argv[0]);
        return 2;
    }
    const bool plugins = mode == "plugins";
    const bool scroll = mode == "scroll";
    const bool kitRows = mode == "rows";
    const int rows = std::atoi(argv[2]);
    if (!mainwndbench::StartWithoutService(&argc, &argv)) return 1;
    char tmpl[] = "/tmp/bench-firstfill-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    g_AppPath = platform::FromUtf8(folder) + L"/";

    const std::string answer = kitRows ? std::string() : plugins ? PluginAnswer(rows) : GameAnswer(rows);
    double read = 0, build = 0, layout = 0, paint = 0;
    size_t heap = 0, builtHeap = 0, scrolledHeap = 0;
    std::vector<double> frames;
    int builtRows = 0;
    {
        BenchMainWnd wnd;
        mainwndbench::Create(wnd);
        const CategoryInfo page = mainwndbench::OpenGamePage(wnd, plugins ? 1 : 0);
        for (ListPage& p : wnd.pluginPages) p.loaded = true;
        for (ListPage& p : wnd.gamePages) p.loaded = true;
        // The window as it stands before the answer: laid out and painted once.
        cairo_surface_destroy(wnd.m_pm.RenderToSurface());

        const size_t before = HeapInUse();
        const auto tr = Clock::now();
        std::unique_ptr<AnswerOf<&CMainWnd::OnPluginListLoaded>> pluginAnswer;
        std::unique_ptr<AnswerOf<&CMainWnd::OnGameListLoaded>> gameAnswer;
        if (plugins) {
            PluginInfo blank;
            blank.category_id = L"1";
            pluginAnswer = Posted<AnswerOf<&CMainWnd::OnPluginListLoaded>>(answer, blank);
        } else if (!kitRows) {
            gameAnswer = Posted<AnswerOf<&CMainWnd::OnGameListLoaded>>(answer, GameInfo());
        }
        const auto t0 = Clock::now();
        if (kitRows)
            FillRows(wnd.m_pm, wnd.FindAs<CContainerUI>(L"game_list"), rows);
        else if (plugins)
            wnd.OnPluginListLoaded(std::unique_ptr<PluginListQuery>(new PluginListQuery{0, L"1", L"", L"", L""}),
                                   std::move(pluginAnswer));
        else
            wnd.OnGameListLoaded(std::unique_ptr<GameListQuery>(new GameListQuery{0, page, L"", L"", L""}),
                                 std::move(gameAnswer));
        const auto t1 = Clock::now();
        wnd.m_pm.UpdateLayout();
        const auto t2 = Clock::now();
        cairo_surface_t* frame = wnd.m_pm.RenderToSurface();
        const auto t3 = Clock::now();
        cairo_surface_destroy(frame);
        // What the page keeps once its icon worker has posted every row's
        // icon and the posts were handled (their records freed).
        if (!kitRows) {
            const auto until = Clock::now() + std::chrono::seconds(60);
            while ((plugins ? wnd.IsPluginQueryBusy() : wnd.IsGameQueryBusy()) && Clock::now() < until)
                g_main_context_iteration(nullptr, TRUE);
        }
        heap = HeapInUse() - before;
        if (kitRows) {
            auto* list = wnd.FindAs<CContainerUI>(L"game_list");
            for (int i = 0; list && i < list->GetCount(); ++i)
                if (auto* row = dynamic_cast<CContainerUI*>(list->GetItemAt(i))) row->GetCount();
            builtHeap = HeapInUse() - before;
        }
        if (scroll) {
            auto* list = wnd.FindAs<CContainerUI>(L"game_list");
            frames = ScrollToTheEnd(wnd.m_pm, list);
            scrolledHeap = HeapInUse() - before;
            for (int i = 0; i < list->GetCount(); ++i) builtRows += list->GetItemAt(i)->HasPendingChildren() ? 0 : 1;
        }
        read = Ms(tr, t0);
        build = Ms(t0, t1);
        layout = Ms(t1, t2);
        paint = Ms(t2, t3);
        auto* list = wnd.FindAs<CContainerUI>(plugins ? L"plugin_list" : L"game_list");
        if (!list || list->GetCount() != rows) {
            std::fprintf(stderr, "the list has %d rows, not %d\n", list ? list->GetCount() : -1, rows);
            return 1;
        }
        wnd.threads.TerminateAll();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // The records alone, read again now that the fill is measured.
    const size_t recordsHeap = kitRows ? 0 : plugins ? RecordsHeap<PluginInfo>(answer) : RecordsHeap<GameInfo>(answer);
    std::printf("read_ms=%.2f build_ms=%.2f layout_ms=%.2f paint_ms=%.2f total_ms=%.2f heap_row=%zu rows_row=%zu "
                "built_row=%zu\n",
                read, build, layout, paint, read + build + layout + paint, heap / static_cast<size_t>(rows),
                (heap > recordsHeap ? heap - recordsHeap : 0) / static_cast<size_t>(rows),
                builtHeap / static_cast<size_t>(rows));
    if (scroll && !frames.empty()) {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        if (std::getenv("SCROLL_SLOWEST"))
            for (size_t i = 0; i < frames.size(); ++i)
                if (frames[i] >= sorted[sorted.size() * 99 / 100])
                    std::fprintf(stderr, "frame %zu: %.2f ms\n", i, frames[i]);
        std::printf("frames=%zu frame_ms=%.2f worst_ms=%.2f scrolled_row=%zu built_rows=%d\n", frames.size(),
                    sorted[sorted.size() / 2], sorted.back(), scrolledHeap / static_cast<size_t>(rows), builtRows);
    }
    CHttpClient::GlobalCleanup();
    std::filesystem::remove_all(folder);
    return 0;
}
