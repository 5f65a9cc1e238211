/*
 * Shows one modal GTK message and blocks in a nested main loop until it is answered; GTK must be
 * initialised before the call.
 */
#include "uninstall/SystemMessageBox.h"

#include <gtk/gtk.h>

#include "platform/Text.h"

namespace uninstaller {

void ShowSystemMessage(const std::wstring& text, const std::wstring& title) {
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                            platform::ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), platform::ToUtf8(title).c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

} // namespace uninstaller
