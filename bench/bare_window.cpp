// What any GTK program pays to show a window, as the yardstick of the
// client's start: an undecorated 1200 x 800 window titled "Quelora" showing
// the texts given as arguments in the skin's font (WenQuanYi Micro Hei) at
// the skin's sizes, taken in turn. Plain GTK: it links nothing of ours.
//   bench_bare_window [TEXT...]
#include <gtk/gtk.h>

#include <string>

namespace {

struct FontSize {
    int pixels;
    bool bold;
};
// The skin's fonts, in the order of its layouts' font lists.
constexpr FontSize kSizes[] = {{14, false}, {14, true}, {12, false}, {16, false}, {20, true}, {16, true}};

} // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) return 3;

    std::string markup;
    for (int i = 1; i < argc; ++i) {
        const FontSize& size = kSizes[(i - 1) % std::size(kSizes)];
        char* text = g_markup_escape_text(argv[i], -1);
        char* span = g_strdup_printf("<span font=\"WenQuanYi Micro Hei %s%dpx\">%s</span> ", size.bold ? "Bold " : "",
                                     size.pixels, text);
        markup += span;
        g_free(span);
        g_free(text);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quelora");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.empty() ? "Quelora" : markup.c_str());
    // Wrapped within the window's width, not stretching it.
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 100);
    gtk_container_add(GTK_CONTAINER(window), label);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
