// A catalogue list scrolled from top to bottom in a fresh process, as a user
// drags it: the main window made from the real skin (not shown), N games
// handed to the game list's real handler, the tree laid out and painted
// once, then the list scrolled half a view at a time to its end, each step
// laid out and the window painted (a frame). bench/ui_scroll.sh starts one
// process per measurement.
//
//   bench_ui_scroll N
//
// It prints one line of key=value pairs:
//   frames          scroll steps
//   median_ms       the median frame (scroll, layout, paint of the window)
//   worst_ms        the slowest frame
//   heap_row        heap bytes per row after the scroll, records included
//   built_rows      rows that hold their controls after the scroll
// Needs a display (xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <malloc.h>
#include <json/writer.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/Records.h"
#include "platform/Text.h"
#include "skins/SkinZip.h"
#include "ui/MainWnd.h"
#include "uikit/List.h"
#include "uikit/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

size_t HeapInUse() { return mallinfo2().uordblks; }

class BenchMainWnd : public CMainWnd {
protected:
    unsigned ShowBox(const std::wstring&, const std::wstring&, int, const std::wstring&, const std::wstring&) override {
        return 0;
    }
    int RunLoginWindow() override { return 0; }
};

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
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, list);
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc == 2 ? std::atoi(argv[1]) : 0;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    // Nothing answers here: the page's own requests fail at once.
    setenv("QUELORA_API_BASE", "https://127.0.0.1:1", 1);
    setenv("QUELORA_FALLBACK_BASE", "https://127.0.0.1:1", 1);
    if (!uikit::InitKit(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    CHttpClient::GlobalInit();
    char tmpl[] = "/tmp/bench-scroll-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    g_AppPath = platform::FromUtf8(folder) + L"/";

    std::vector<double> frames;
    size_t heap = 0;
    int built = 0;
    {
        std::string_view zip = skins::QueloraplaySkinZip();
        CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
        BenchMainWnd wnd;
        wnd.Create(nullptr, L"Quelora", CMainWnd::kStyle);
        wnd.m_pm.SetClientSize(1200, 800);
        CategoryInfo page;
        page.category_id = L"1";
        wnd.OnOpenCategory(std::unique_ptr<GameListQuery>(new GameListQuery{0, page, L"", L"", L""}), 0);
        if (auto* tab = wnd.FindAs<CTabLayoutUI>(L"game_child_page_tab")) tab->SelectItem(0);
        for (ListPage& p : wnd.gamePages) p.loaded = true;
        cairo_surface_destroy(wnd.m_pm.RenderToSurface());

        const size_t before = HeapInUse();
        wnd.OnGameListLoaded(std::unique_ptr<GameListQuery>(new GameListQuery{0, page, L"", L"", L""}),
                             std::make_unique<ListAnswer<GameInfo>>(ReadListAnswer(GameAnswer(rows), GameInfo())));
        // The icon worker posts every row's icon; the page keeps what is left after.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (wnd.IsGameQueryBusy() && Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
        cairo_surface_destroy(wnd.m_pm.RenderToSurface());

        auto* list = wnd.FindAs<CListUI>(L"game_list");
        if (!list || list->GetCount() != rows) {
            std::fprintf(stderr, "the list has %d rows, not %d\n", list ? list->GetCount() : -1, rows);
            return 1;
        }
        const int step = std::max(1, list->GetPos().Height() / 2);
        for (int y = step; y <= list->GetScrollRange().cy + step; y += step) {
            const auto t0 = Clock::now();
            list->SetScrollPos(UiSize{0, y});
            wnd.m_pm.UpdateLayout();
            cairo_surface_destroy(wnd.m_pm.RenderToSurface());
            frames.push_back(Ms(t0, Clock::now()));
        }
        heap = HeapInUse() - before;
        for (int i = 0; i < rows; ++i) built += list->GetItemAt(i)->HasPendingChildren() ? 0 : 1;
        wnd.threads.TerminateAll();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    std::printf("frames=%zu median_ms=%.2f worst_ms=%.2f heap_row=%zu built_rows=%d\n", frames.size(),
                sorted.empty() ? 0 : sorted[sorted.size() / 2], sorted.empty() ? 0 : sorted.back(),
                heap / static_cast<size_t>(rows), built);
    CHttpClient::GlobalCleanup();
    std::filesystem::remove_all(folder);
    return 0;
}
