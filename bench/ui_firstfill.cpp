// One first fill of a catalogue list in a fresh process, as a user meets it:
// the main window made from the real skin (not shown), then one answer handed
// to the list's real handler, the tree laid out and painted once. A process
// measures one fill; bench/ui_rows.sh starts one per measurement.
//
//   bench_ui_firstfill plugins N   N add-ons on the game page's add-on tab
//   bench_ui_firstfill games N     N games on the game page's game tab
//
// It prints one line of key=value pairs:
//   build_ms   the handler: answer parsed, records read, rows made
//   layout_ms  the first layout after it
//   paint_ms   the first paint of the window after it
//   total_ms   the three together
//   heap_row   heap bytes the page keeps per row (rows and their records)
//   rows_row   the same less the records (what the rows themselves cost)
// Needs a display (xvfb-run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <cairo.h>
#include <malloc.h>
#include <json/writer.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/Records.h"
#include "platform/Text.h"
#include "skins/SkinZip.h"
#include "ui/MainWnd.h"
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

std::string Write(const Json::Value& list) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, list);
}

// Texts of the length the service sends: names of a dozen characters, a
// detail of a line or two.
std::string PluginAnswer(int n) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
        Json::Value p;
        p["plugins_id"] = std::to_string(100000 + i);
        p["name"] = "团队框架增强 " + std::to_string(i);
        p["detail"] = "更清晰的团队血条与减益提示，支持自定义布局";
        p["size"] = std::to_string(1048576 + i * 1024);
        p["install_type"] = i % 5 == 0 ? "2" : "0";
        p["labels"] = "界面美化,团队副本";
        p["file_url_type"] = "0";
        p["charge_type"] = i % 9 == 0 ? "1" : "0";
        p["residue_time"] = "0";
        p["icon"] = "";
        list.append(p);
    }
    return Write(list);
}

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
    return Write(list);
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "plugins") != 0 && std::strcmp(argv[1], "games") != 0)) {
        std::fprintf(stderr, "usage: %s plugins|games N\n", argv[0]);
        return 2;
    }
    const bool plugins = std::strcmp(argv[1], "plugins") == 0;
    const int rows = std::atoi(argv[2]);
    // Nothing answers here: the page's own requests fail at once.
    setenv("QUELORA_API_BASE", "https://127.0.0.1:1", 1);
    setenv("QUELORA_FALLBACK_BASE", "https://127.0.0.1:1", 1);
    if (!uikit::InitKit(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    CHttpClient::GlobalInit();
    char tmpl[] = "/tmp/bench-firstfill-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    g_AppPath = platform::FromUtf8(folder) + L"/";

    const std::string answer = plugins ? PluginAnswer(rows) : GameAnswer(rows);
    const size_t recordsHeap = plugins ? RecordsHeap<PluginInfo>(answer) : RecordsHeap<GameInfo>(answer);
    double build = 0, layout = 0, paint = 0;
    size_t heap = 0;
    {
        std::string_view zip = skins::QueloraplaySkinZip();
        CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
        BenchMainWnd wnd;
        wnd.Create(nullptr, L"Quelora", CMainWnd::kStyle);
        wnd.m_pm.SetClientSize(1200, 800);
        CategoryInfo page;
        page.category_id = L"1";
        wnd.OnOpenCategory(reinterpret_cast<intptr_t>(new GameListQuery{0, page, L"", L"", L""}), 0);
        if (auto* tab = wnd.FindAs<CTabLayoutUI>(L"game_child_page_tab")) tab->SelectItem(plugins ? 1 : 0);
        for (ListPage& p : wnd.pluginPages) p.loaded = true;
        for (ListPage& p : wnd.gamePages) p.loaded = true;
        // The window as it stands before the answer: laid out and painted once.
        cairo_surface_destroy(wnd.m_pm.RenderToSurface());

        auto* text = new std::string(answer);
        const size_t before = HeapInUse();
        const auto t0 = Clock::now();
        if (plugins)
            wnd.OnPluginListLoaded(reinterpret_cast<intptr_t>(new PluginListQuery{0, L"1", L"", L"", L""}),
                                   reinterpret_cast<intptr_t>(text));
        else
            wnd.OnGameListLoaded(reinterpret_cast<intptr_t>(new GameListQuery{0, page, L"", L"", L""}),
                                 reinterpret_cast<intptr_t>(text));
        const auto t1 = Clock::now();
        wnd.m_pm.UpdateLayout();
        const auto t2 = Clock::now();
        cairo_surface_t* frame = wnd.m_pm.RenderToSurface();
        const auto t3 = Clock::now();
        cairo_surface_destroy(frame);
        // What stays once the answer's text and parse are gone.
        heap = HeapInUse() - before + answer.size() + 1;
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
    std::printf("build_ms=%.2f layout_ms=%.2f paint_ms=%.2f total_ms=%.2f heap_row=%zu rows_row=%zu\n", build, layout,
                paint, build + layout + paint, heap / static_cast<size_t>(rows),
                (heap > recordsHeap ? heap - recordsHeap : 0) / static_cast<size_t>(rows));
    CHttpClient::GlobalCleanup();
    std::filesystem::remove_all(folder);
    return 0;
}
