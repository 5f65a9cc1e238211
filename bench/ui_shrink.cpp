// A strip of five 1920 x 1080 pictures shown as 154 x 100 thumbnails, as the
// details pane shows screenshots, painted again and again (a scroll, a
// hover): through the kit's image drawing, which keeps the shrunk copies,
// beside the picture filtered down at every paint as it was drawn before.
// One paint of the strip per iteration. Needs no display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <cairo.h>

#include "uikit/PaintManager.h"
#include "uikit/Render.h"

namespace {

constexpr int kPictures = 5, kWidth = 154, kHeight = 100;

// A picture with detail everywhere, so that filtering has work to do.
void WritePicture(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(s);
    for (int y = 0; y < 1080; y += 6)
        for (int x = 0; x < 1920; x += 6) {
            cairo_set_source_rgb(cr, (x % 256) / 255.0, (y % 256) / 255.0, ((x + y) % 256) / 255.0);
            cairo_rectangle(cr, x, y, 6, 6);
            cairo_fill(cr);
        }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

struct Strip {
    Strip() {
        char tmpl[] = "/tmp/bench-shrink-XXXXXX";
        folder = mkdtemp(tmpl);
        std::filesystem::create_directories(folder + "/img");
        WritePicture(folder + "/img/shot.png");
        CPaintManagerUI::SetResourcePath(folder);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictures * (kWidth + 10), kHeight);
        cr = cairo_create(target);
    }
    ~Strip() {
        cairo_destroy(cr);
        cairo_surface_destroy(target);
        std::filesystem::remove_all(folder);
    }
    UiRect Slot(int i) const { return UiRect{i * (kWidth + 10), 0, i * (kWidth + 10) + kWidth, kHeight}; }

    std::string folder;
    CPaintManagerUI pm;
    cairo_surface_t* target = nullptr;
    cairo_t* cr = nullptr;
};

void BM_Strip_KitDrawing(benchmark::State& state) {
    Strip strip;
    const UiRect all{0, 0, kPictures * (kWidth + 10), kHeight};
    for (auto _ : state)
        for (int i = 0; i < kPictures; ++i) uikit::DrawImage(strip.cr, &strip.pm, strip.Slot(i), all, L"img/shot.png");
    cairo_surface_flush(strip.target);
}
BENCHMARK(BM_Strip_KitDrawing)->Unit(benchmark::kMillisecond);

void BM_Strip_FilteredAtEveryPaint(benchmark::State& state) {
    Strip strip;
    const TImageInfo* img = strip.pm.GetImageEx(L"img/shot.png");
    if (!img) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kPictures; ++i)
            uikit::DrawSurface(strip.cr, img->surface, img->width, img->height, strip.Slot(i), UiRect{}, UiRect{}, 255,
                               false, false, false);
    cairo_surface_flush(strip.target);
}
BENCHMARK(BM_Strip_FilteredAtEveryPaint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
