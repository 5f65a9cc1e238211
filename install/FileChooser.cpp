#include "install/FileChooser.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "install/WinePrefixes.h"
#include "platform/Drives.h"
#include "platform/KnownFolders.h"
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

// The prefixes' C: drives and game folders beside the places of the system,
// where a player looks for a game, each under the name the player knows it
// by ("Lutris: 魔兽世界"). The chooser names a shortcut after its folder, so
// each is a link of that name, in a private folder made for the chooser,
// to the folder; a path chosen through one is read as the folder's own.
class PrefixShortcuts {
public:
    explicit PrefixShortcuts(GtkFileChooser* chooser) {
        std::vector<std::string> added;
        for (const WinePrefix& prefix : KnownWinePrefixes()) {
            const std::string label = platform::ToUtf8(PrefixLabel(prefix));
            std::vector<std::pair<std::string, std::string>> folders{{prefix.folder + "/drive_c", label}};
            for (const std::string& folder : prefix.gameFolders) {
                const std::wstring base = platform::FromFileName(folder.substr(folder.rfind('/') + 1));
                folders.emplace_back(folder, label + " (" + platform::ToUtf8(base) + ")");
            }
            for (const auto& [folder, name] : folders) {
                if (std::find(added.begin(), added.end(), folder) != added.end() ||
                    !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
                    continue;
                added.push_back(folder);
                const std::string link = Link(folder, name);
                gtk_file_chooser_add_shortcut_folder(chooser, link.empty() ? folder.c_str() : link.c_str(), nullptr);
            }
        }
    }
    ~PrefixShortcuts() {
        for (const auto& [link, folder] : m_links) ::unlink(link.c_str());
        if (!m_folder.empty()) ::rmdir(m_folder.c_str());
    }

    // path, with a link of ours at its start read as its folder.
    std::string Resolve(const std::string& path) const {
        for (const auto& [link, folder] : m_links)
            if (path == link || path.starts_with(link + "/")) return folder + path.substr(link.size());
        return path;
    }

private:
    // A link named name to folder; empty when none can be made.
    std::string Link(const std::string& folder, std::string name) {
        if (m_folder.empty()) m_folder = platform::KnownFolders::NewPrivateTempFolder();
        if (m_folder.empty()) return std::string();
        std::replace(name.begin(), name.end(), '/', '_');
        std::string link = m_folder + "/" + name;
        for (int n = 2; ::symlink(folder.c_str(), link.c_str()) != 0; ++n) {
            if (errno != EEXIST) return std::string();
            link = m_folder + "/" + name + " " + std::to_string(n);
        }
        m_links.emplace_back(link, folder);
        return link;
    }

    std::string m_folder;
    std::vector<std::pair<std::string, std::string>> m_links;
};

// The games found in the prefixes, by tool and name ("Lutris: 魔兽世界"):
// choosing one selects its executable. The first is selected at once.
void OfferFoundGames(GtkFileChooser* chooser) {
    const std::vector<FoundGame> games = FindWowGames(KnownWinePrefixes());
    if (games.empty()) return;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("已找到的游戏："), FALSE, FALSE, 0);
    GtkWidget* list = gtk_combo_box_text_new();
    for (const FoundGame& game : games)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(list), platform::FileName(game.exe).c_str(),
                                  platform::ToUtf8(game.label).c_str());
    g_signal_connect(list, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer chooser) {
                         if (const char* exe = gtk_combo_box_get_active_id(combo))
                             gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), exe);
                     }),
                     chooser);
    gtk_box_pack_start(GTK_BOX(box), list, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    gtk_file_chooser_set_extra_widget(chooser, box);
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), 0);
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
    // Games live in folders the chooser hides by default: ~/.local, ~/.var.
    gtk_file_chooser_set_show_hidden(chooser, TRUE);
    const PrefixShortcuts shortcuts(chooser);
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) OfferFoundGames(chooser);
    std::wstring chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            const std::string path = shortcuts.Resolve(name);
            g_free(name);
            chosen = platform::FromFileName(path);
            g_lastFolder = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? path : path.substr(0, path.rfind('/'));
            if (g_lastFolder.empty()) g_lastFolder = "/";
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
