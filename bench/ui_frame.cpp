// Time to the first frame of the main window, one cold start per process:
//   bench_ui_frame render   skin zip handed over, "main.xml" built and painted
//                           into an image (no display needed)
//   bench_ui_frame window   the kit started, the skin handed over, the main
//                           window built from "main.xml", shown and drawn once
//   bench_ui_frame gtk      a bare GTK window of the same size shown and drawn
//                           once (what any GTK program pays)
// Each prints the milliseconds from its start to the frame; bench/ui_frame.sh
// runs them in fresh processes and prints medians and ratios.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "skins/SkinZip.h"
#include "ui/ContainerExUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct OwnElements : IDialogBuilderCallback {
    CControlUI* CreateControl(const std::wstring& name) override {
        return name == L"ContainerEx" ? new CContainerExUI : nullptr;
    }
};

bool HandSkinOver() {
    std::string_view zip = skins::QueloraplaySkinZip();
    return CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
}

class MainFrame : public CWindowWnd {
public:
    CPaintManagerUI pm;

protected:
    void OnCreate() override {
        pm.Init(this);
        OwnElements own;
        CDialogBuilder builder;
        pm.AttachDialog(builder.Create(L"main.xml", L"", &own, &pm));
    }
};

// Runs the main loop until window has drawn itself once and the server has it.
void WaitForFirstFrame(GtkWidget* window) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer l) {
                               g_main_loop_quit(static_cast<GMainLoop*>(l));
                               return FALSE;
                           }),
                           loop);
    g_main_loop_run(loop);
    gdk_display_sync(gdk_display_get_default());
    g_main_loop_unref(loop);
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int Render() {
    auto t0 = Clock::now();
    if (!HandSkinOver()) return 2;
    CPaintManagerUI pm;
    OwnElements own;
    CDialogBuilder builder;
    if (!pm.AttachDialog(builder.Create(L"main.xml", L"", &own, &pm))) return 2;
    cairo_surface_t* frame = pm.RenderToSurface();
    double ms = Ms(t0);
    cairo_surface_destroy(frame);
    std::printf("%.3f\n", ms);
    return 0;
}

int Window() {
    auto t0 = Clock::now();
    if (!uikit::InitKit() || !uikit::HasDisplay()) return 3;
    if (!HandSkinOver()) return 2;
    MainFrame frame;
    if (!frame.Create(nullptr, L"Quelora", 0x96CF0000)) return 3;
    frame.CenterWindow();
    frame.ShowWindow(true);
    WaitForFirstFrame(frame.GetHWND());
    std::printf("%.3f\n", Ms(t0));
    frame.Close(0);
    return 0;
}

int BareGtk() {
    auto t0 = Clock::now();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return 3;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Quelora"));
    gtk_widget_show_all(window);
    WaitForFirstFrame(window);
    std::printf("%.3f\n", Ms(t0));
    gtk_widget_destroy(window);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "render")) return Render();
    if (!std::strcmp(mode, "window")) return Window();
    if (!std::strcmp(mode, "gtk")) return BareGtk();
    std::fprintf(stderr, "usage: %s render|window|gtk\n", argv[0]);
    return 1;
}
