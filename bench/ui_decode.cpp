// The window's first load of a large picture it is about to paint: a game
// page's 1200 x 714 background and a 1920 x 1080 screenshot, as PNG and as
// JPEG. Decoded by the window (as every picture was), or decoded ahead by the
// picture worker that fetched it, the window then only reading the file and
// taking the decoded picture. Each iteration is one first load on the
// window's thread; the worker's decoding runs outside the timing. Needs no
// display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/Text.h"
#include "uikit/Image.h"
#include "uikit/PaintManager.h"

namespace {

struct Picture {
    int width;
    int height;
    const char* type;  // gdk-pixbuf's saver name
};
constexpr Picture kPictures[] = {{1200, 714, "png"}, {1200, 714, "jpeg"}, {1920, 1080, "png"}, {1920, 1080, "jpeg"}};

// A picture with detail everywhere and smooth runs, as a screenshot has.
std::string WritePicture(const std::string& folder, const Picture& p) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, p.width, p.height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            guchar* px = pixels + y * stride + x * 3;
            px[0] = static_cast<guchar>((x / 6 * 7) % 256);
            px[1] = static_cast<guchar>((y / 6 * 5) % 256);
            px[2] = static_cast<guchar>(((x + y) / 40) % 256);
        }
    const std::string path = folder + "/" + std::to_string(p.width) + "." + p.type;
    gdk_pixbuf_save(pixbuf, path.c_str(), p.type, nullptr, nullptr);
    g_object_unref(pixbuf);
    return path;
}

struct Folder {
    Folder() {
        char tmpl[] = "/tmp/bench-decode-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

void FirstLoad(benchmark::State& state, bool ahead) {
    const Picture& picture = kPictures[state.range(0)];
    Folder folder;
    const std::wstring path = platform::FromUtf8(WritePicture(folder.path, picture));
    CPaintManagerUI pm;
    for (auto _ : state) {
        state.PauseTiming();
        pm.RemoveImage(path);
        if (ahead) std::thread([&] { uikit::DecodeAhead(path); }).join();
        state.ResumeTiming();
        if (!pm.GetImageEx(path)) state.SkipWithError("no picture");
    }
    state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " + picture.type);
}

void BM_FirstLoad_DecodedByTheWindow(benchmark::State& state) { FirstLoad(state, false); }
void BM_FirstLoad_DecodedAhead(benchmark::State& state) { FirstLoad(state, true); }
BENCHMARK(BM_FirstLoad_DecodedByTheWindow)->DenseRange(0, 3)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoad_DecodedAhead)->DenseRange(0, 3)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
