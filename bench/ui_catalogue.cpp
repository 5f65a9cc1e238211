// The catalogue pages of the real main window (needs a display; the window is
// made but not shown, so no start-up chain runs):
//   BM_HomePage_300Categories  a category answer of 300 categories whose
//       pictures are in the cache, from the handler's start until the last
//       tile has its checked picture and the window is painted (the wait
//       window over it is not counted: it closes on its next 50 ms poll)
//   BM_PluginList_2000Plugins  a plugin list answer of 2,000 plugins parsed,
//       its rows built and laid out on the game page, and the window painted
// Goal: each under 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <cairo.h>
#include <gtk/gtk.h>

#include "MainWndBench.h"
#include "api/ThreadFunc.h"
#include "core/Globals.h"
#include "core/Md5.h"
#include "platform/Text.h"

namespace {

using Clock = std::chrono::steady_clock;
using mainwndbench::BenchMainWnd;

// A program folder of its own whose cache holds a picture per category.
struct Folder {
    Folder() {
        char tmpl[] = "/tmp/bench-catalogue-XXXXXX";
        path = mkdtemp(tmpl);
        std::filesystem::create_directories(path + "/cache");
        g_AppPath = platform::FromUtf8(path) + L"/";
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // A 139 x 199 tile picture of its own colour, named by its MD5 as the
    // service names pictures; its address.
    std::string Picture(int i) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 139, 199);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, (i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        const std::string tmp = path + "/tile.png";
        cairo_surface_write_to_png(s, tmp.c_str());
        cairo_surface_destroy(s);
        CMd5A md5;
        const std::string name = md5.HashFile(platform::FromUtf8(tmp), nullptr, nullptr) + ".png";
        std::filesystem::rename(tmp, path + "/cache/" + name);
        return "https://127.0.0.1:1/files/pictures/" + name;
    }
    std::string path;
};

struct Window {
    Window() { mainwndbench::Create(wnd); }
    ~Window() {
        wnd.threads.TerminateAll();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void Paint() {
        cairo_surface_t* frame = wnd.m_pm.RenderToSurface();
        cairo_surface_destroy(frame);
    }
    BenchMainWnd wnd;
};

void BM_HomePage_300Categories(benchmark::State& state) {
    Folder folder;
    Window w;
    std::vector<std::string> pictures;
    for (int i = 0; i < 300; ++i) pictures.push_back(folder.Picture(i));
    struct Probe {
        Window* w;
        Clock::time_point done;
        bool painted = false;
    } probe{&w, {}, false};
    for (auto _ : state) {
        auto* list = new CategoryList;
        for (int i = 0; i < 300; ++i) {
            CategoryInfo c;
            c.category_id = std::to_wstring(i + 1);
            c.name = L"游戏" + std::to_wstring(i + 1);
            c.server = L"一区";
            c.big_icon = pictures[static_cast<size_t>(i)];
            list->push_back(c);
        }
        probe.painted = false;
        // Watches the tracker from inside the wait window's loop: the home
        // page is complete once the last tile has its picture.
        guint watch = g_timeout_add(1, +[](gpointer p) -> gboolean {
            auto* pr = static_cast<Probe*>(p);
            if (pr->painted || pr->w->wnd.IsTileQueryBusy()) return G_SOURCE_CONTINUE;
            pr->w->Paint();
            pr->done = Clock::now();
            pr->painted = true;
            return G_SOURCE_REMOVE;
        }, &probe);
        const auto start = Clock::now();
        w.wnd.OnGameCategoriesLoaded(std::unique_ptr<CategoryList>(list),
                                     std::unique_ptr<CategoryLabels>(new CategoryLabels{0, false, {}}));
        while (!probe.painted) g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(std::chrono::duration<double>(probe.done - start).count());
        (void)watch;
    }
    state.counters["categories"] = 300;
}
BENCHMARK(BM_HomePage_300Categories)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PluginList_2000Plugins(benchmark::State& state) {
    Folder folder;
    Window w;
    mainwndbench::OpenGamePage(w.wnd, 1);
    const std::string answer = mainwndbench::PluginAnswer(2000);
    for (auto _ : state) {
        for (ListPage& p : w.wnd.pluginPages) p.loaded = true;
        const auto start = Clock::now();
        // The worker's reading of the answer counts: the page waits for it.
        PluginInfo blank;
        blank.category_id = L"1";
        w.wnd.OnPluginListLoaded(std::unique_ptr<PluginListQuery>(new PluginListQuery{0, L"1", L"", L"", L""}),
                                 std::make_unique<ListAnswer<PluginInfo>>(ReadListAnswer(answer, blank)));
        w.wnd.m_pm.UpdateLayout();
        w.Paint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    state.counters["plugins"] = 2000;
}
BENCHMARK(BM_PluginList_2000Plugins)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (!mainwndbench::StartWithoutService(&argc, &argv)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CHttpClient::GlobalCleanup();
    return 0;
}
