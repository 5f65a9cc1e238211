// The executable chooser offers the games found in the prefixes by tool and
// name, lists the prefixes' C: drives and game folders under those names,
// and shows hidden folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <map>

#include "install/FileChooser.h"
#include "install/WinePrefixes.h"
#include "platform/Text.h"
#include "support/PrefixHomes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

namespace {

// Gives an empty string while the chooser has no file selected, since GTK then returns null, which
// std::string can't be built from. The polling below relies on that to tell "nothing yet" from a
// path. GTK hands over its own allocated string, so it is freed here.
std::string FileNameOf(GtkFileChooser* chooser) {
    char* name = gtk_file_chooser_get_filename(chooser);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// ChooseExecutable returns only when the dialog is answered, so a timer plays the user meanwhile:
// step 0 reads the offers and picks a game, step 1 goes to the same game through a shortcut, step
// 2 accepts. What it saw is kept in locals and checked after the dialog has closed.
TEST(PrefixChooser, OffersTheGamesOfEveryPrefixAndTheirFolders) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home("HOME", tmp.path());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    testsupport::ScopedEnv prefix("WINEPREFIX", tmp / ".wine");
    const auto lutris = testsupport::MakePrefixHome(testsupport::PrefixLayout::LutrisFlatpak, tmp.path());
    const auto steam = testsupport::MakePrefixHome(testsupport::PrefixLayout::Steam, tmp.path());
    // Comes after both homes and the environment are in place, so that the prefixes found include
    // them.
    install::RefreshWinePrefixes();
    const std::string lutrisExe = testsupport::RealPath(lutris.Retail()) + "/Wow.exe";
    const std::string steamExe = testsupport::RealPath(steam.Retail()) + "/Wow.exe";

    const char* const kTitle = "请选择魔兽世界的可执行程序";
    std::vector<std::string> labels, shortcuts;
    bool hidden = false;
    std::string first, throughShortcut;
    std::map<std::string, std::string> named;  // each shortcut's name: its folder
    uitest::Watchdog watchdog(20000);
    int step = 0;
    // Captures the locals by reference, which holds because the dialog runs within this same
    // scope. The function itself is on the heap and belongs to the timer, whose destroy callback
    // deletes it.
    auto* poll = new std::function<gboolean()>([&]() -> gboolean {
        GtkWidget* dialog = uitest::FindShownWindow(nullptr, kTitle);
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GtkWidget* extra = gtk_file_chooser_get_extra_widget(chooser);
        GList* children = extra ? gtk_container_get_children(GTK_CONTAINER(extra)) : nullptr;
        // The combo box is the second child of the extra widget. Freeing the list leaves the
        // widgets alone, so the pointer stays usable.
        GtkComboBox* games = children && children->next ? GTK_COMBO_BOX(children->next->data) : nullptr;
        g_list_free(children);
        if (!games) return G_SOURCE_CONTINUE;
        if (step == 0) {
            // The first game is chosen at once; a person then picks Steam's.
            if (FileNameOf(chooser).empty()) return G_SOURCE_CONTINUE;
            first = FileNameOf(chooser);
            GtkTreeModel* model = gtk_combo_box_get_model(games);
            GtkTreeIter it;
            for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
                 ok = gtk_tree_model_iter_next(model, &it)) {
                gchar* text = nullptr;
                gtk_tree_model_get(model, &it, 0, &text, -1);
                labels.push_back(text ? text : "");
                g_free(text);
            }
            GSList* folders = gtk_file_chooser_list_shortcut_folders(chooser);
            // GTK lists the working folder too, where it is not the home.
            char* cwd = g_get_current_dir();
            const std::string working = cwd;
            g_free(cwd);
            for (GSList* l = folders; l; l = l->next) {
                const std::string shortcut = static_cast<char*>(l->data);
                // Kept in, the working folder would add an unexpected name to the map and fail the
                // later check that each shortcut is gone.
                if (shortcut == working) continue;
                shortcuts.push_back(shortcut);
                char* name = g_path_get_basename(shortcut.c_str());
                // Resolved now, while the link still exists; after the dialog closes it would no
                // longer lead anywhere.
                named[name] = testsupport::RealPath(shortcut);
                // "/drive_c" is 8 characters, so cutting the prefix's length plus 8 from steamExe
                // leaves the part below C:, from its slash to "/Wow.exe", to be put after the
                // link.
                if (g_str_has_prefix(name, "Steam"))
                    throughShortcut = shortcut + steamExe.substr(testsupport::RealPath(steam.prefix).size() + 8);
                g_free(name);
            }
            g_slist_free_full(folders, g_free);
            hidden = gtk_file_chooser_get_show_hidden(chooser);
            // Index 2 is the third label, Steam's _retail_ game, after Lutris's two.
            gtk_combo_box_set_active(games, 2);
            step = 1;
            return G_SOURCE_CONTINUE;
        }
        if (step == 1) {
            // The selection may take effect only after a later turn of the main loop, so each step
            // waits until the chooser reports the expected file.
            if (FileNameOf(chooser) != steamExe) return G_SOURCE_CONTINUE;
            EXPECT_TRUE(uitest::PumpUntilDrawn(dialog));
            uitest::SaveWindowShot(dialog, "exe-chooser-found-games");
            // The player goes to the game through Steam's shortcut instead.
            gtk_file_chooser_select_filename(chooser, throughShortcut.c_str());
            step = 2;
            return G_SOURCE_CONTINUE;
        }
        // Accepting earlier could return the file picked in step 1, which is the same game, and
        // the check on the result would pass without the shortcut being used.
        if (FileNameOf(chooser) != throughShortcut) return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
    });
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50,
                       [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); },
                       poll, [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
    const std::wstring chosen =
        install::ChooseExecutable(nullptr, platform::FromUtf8(kTitle), L"魔兽世界可执行程序(*.exe)");

    // Chosen through the shortcut, read as the game's own path.
    EXPECT_FALSE(throughShortcut.empty());
    // The chooser held the path through the link, yet the result is the resolved one.
    EXPECT_EQ(chosen, platform::FromUtf8(steamExe));
    EXPECT_EQ(first, lutrisExe);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Lutris: 魔兽世界 (_retail_)", "Lutris: 魔兽世界 (_classic_era_)",
                          "Steam: World of Warcraft (_retail_)", "Steam: World of Warcraft (_classic_era_)"}));
    // Each shortcut is named as the player knows the game, and leads to its C: drive.
    EXPECT_EQ(named, (std::map<std::string, std::string>{
                         {"Lutris: 魔兽世界", testsupport::RealPath(lutris.prefix) + "/drive_c"},
                         {"Steam: World of Warcraft", testsupport::RealPath(steam.prefix) + "/drive_c"}}));
    // The links go with the chooser.
    for (const std::string& shortcut : shortcuts) EXPECT_EQ(testsupport::RealPath(shortcut), "") << shortcut;
    EXPECT_TRUE(hidden);
}

} // namespace
