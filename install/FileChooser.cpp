#include "install/FileChooser.h"

#include <gtk/gtk.h>

#include "platform/Drives.h"
#include "platform/Text.h"
#include "uikit/Window.h"

namespace install {

namespace {

// The folder of the last choice in this run (the folder chosen, or the one
// that holds the file chosen). UI thread only.
std::string g_lastFolder;

// Where a chooser opens: the last choice's folder while it is there, else
// the first fixed drive (the Wine prefix's C: drive, where Windows programs
// and their games live, or the home folder).
std::string StartFolder() {
    if (!g_lastFolder.empty() && g_file_test(g_lastFolder.c_str(), G_FILE_TEST_IS_DIR)) return g_lastFolder;
    std::string folder = platform::Drives::FirstFixed();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::wstring Run(CWindowWnd* owner, const std::wstring& title, GtkFileChooserAction action,
                 GtkFileFilter* first = nullptr, GtkFileFilter* second = nullptr) {
    GtkWindow* parent = owner && owner->GetHWND() ? GTK_WINDOW(owner->GetHWND()) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(platform::ToUtf8(title).c_str(), parent, action, "取消",
                                                    GTK_RESPONSE_CANCEL, "确定", GTK_RESPONSE_ACCEPT, nullptr);
    // Enter on a typed or chosen path confirms, as in every file chooser.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (GtkFileFilter* filter : {first, second})
        if (filter) gtk_file_chooser_add_filter(chooser, filter);
    if (first) gtk_file_chooser_set_filter(chooser, first);
    // Without a folder the file chooser opens at the recently used files,
    // which hold nothing of a game.
    gtk_file_chooser_set_current_folder(chooser, StartFolder().c_str());
    std::wstring chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = platform::FromUtf8(name);
            if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
                g_lastFolder = name;
            } else {
                char* folder = g_path_get_dirname(name);
                g_lastFolder = folder;
                g_free(folder);
            }
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

gboolean IsExe(const GtkFileFilterInfo* info, gpointer) {
    if (!info->display_name) return FALSE;
    std::wstring name = platform::FoldCase(platform::FromUtf8(info->display_name));
    return name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0;
}

} // namespace

GtkFileFilter* NewExeFilter(const std::wstring& name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, platform::ToUtf8(name).c_str());
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, IsExe, nullptr, nullptr);
    return filter;
}

std::wstring ChooseFolder(CWindowWnd* owner, const std::wstring& title) {
    return Run(owner, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

std::wstring ChooseExecutable(CWindowWnd* owner, const std::wstring& title, const std::wstring& filterName) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "所有文件(*.*)");
    gtk_file_filter_add_pattern(all, "*");
    // The chooser takes the floating references.
    return Run(owner, title, GTK_FILE_CHOOSER_ACTION_OPEN, NewExeFilter(filterName), all);
}

} // namespace install
