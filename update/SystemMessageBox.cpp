/*
 * Builds a modal GTK dialog from UTF-8 copies of the wide strings, runs it in a nested main loop
 * and maps GTK's response code to one of two answers.
 */
#include "update/SystemMessageBox.h"

#include <gtk/gtk.h>

#include "platform/Text.h"
#include "uikit/Window.h"

MessageBoxAnswer ShowSystemMessageBox(CWindowWnd* owner, const std::wstring& text, const std::wstring& title,
                                      bool okCancel) {
    GtkWindow* parent = owner && owner->GetHWND() ? GTK_WINDOW(owner->GetHWND()) : nullptr;
    // The text is passed as the argument of "%s", so a percent sign in it is shown as it stands
    // and not read as a format directive.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            okCancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                            "%s", platform::ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), platform::ToUtf8(title).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
    if (okCancel) gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    // Over its owner, also when the owner is hidden; above every other window.
    gtk_window_set_position(GTK_WINDOW(box), parent && gtk_widget_get_visible(GTK_WIDGET(parent))
                                                 ? GTK_WIN_POS_CENTER_ON_PARENT
                                                 : GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (response == GTK_RESPONSE_OK) return MessageBoxAnswer::Ok;
    // Any response but OK gets here: GTK_RESPONSE_DELETE_EVENT, for example, gives Ok for a box
    // with one button and Cancel for one with two.
    if (!okCancel) return MessageBoxAnswer::Ok;
    return MessageBoxAnswer::Cancel;
}
