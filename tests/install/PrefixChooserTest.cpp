// The executable chooser offers the games found in the prefixes by tool and
// name, lists the prefixes' C: drives and game folders, and shows hidden
// folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>

#include "install/FileChooser.h"
#include "install/WinePrefixes.h"
#include "platform/Text.h"
#include "support/PrefixHomes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

namespace {

std::string FileNameOf(GtkFileChooser* chooser) {
    char* name = gtk_file_chooser_get_filename(chooser);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

TEST(PrefixChooser, OffersTheGamesOfEveryPrefixAndTheirFolders) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home("HOME", tmp.path());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    testsupport::ScopedEnv prefix("WINEPREFIX", tmp / ".wine");
    const auto lutris = testsupport::MakePrefixHome(testsupport::PrefixLayout::LutrisFlatpak, tmp.path());
    const auto steam = testsupport::MakePrefixHome(testsupport::PrefixLayout::Steam, tmp.path());
    install::RefreshWinePrefixes();
    const std::string lutrisExe = testsupport::RealPath(lutris.Retail()) + "/Wow.exe";
    const std::string steamExe = testsupport::RealPath(steam.Retail()) + "/Wow.exe";

    const char* const kTitle = "请选择魔兽世界的可执行程序";
    std::vector<std::string> labels, shortcuts;
    bool hidden = false;
    std::string first;
    uitest::Watchdog watchdog(20000);
    int step = 0;
    auto* poll = new std::function<gboolean()>([&]() -> gboolean {
        GtkWidget* dialog = uitest::FindShownWindow(nullptr, kTitle);
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GtkWidget* extra = gtk_file_chooser_get_extra_widget(chooser);
        GList* children = extra ? gtk_container_get_children(GTK_CONTAINER(extra)) : nullptr;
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
            for (GSList* l = folders; l; l = l->next) shortcuts.push_back(static_cast<char*>(l->data));
            g_slist_free_full(folders, g_free);
            hidden = gtk_file_chooser_get_show_hidden(chooser);
            gtk_combo_box_set_active(games, 2);
            step = 1;
            return G_SOURCE_CONTINUE;
        }
        if (FileNameOf(chooser) != steamExe) return G_SOURCE_CONTINUE;
        EXPECT_TRUE(uitest::PumpUntilDrawn(dialog));
        uitest::SaveWindowShot(dialog, "exe-chooser-found-games");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
    });
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50,
                       [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); },
                       poll, [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
    const std::wstring chosen =
        install::ChooseExecutable(nullptr, platform::FromUtf8(kTitle), L"魔兽世界可执行程序(*.exe)");

    EXPECT_EQ(chosen, platform::FromUtf8(steamExe));
    EXPECT_EQ(first, lutrisExe);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Lutris: 魔兽世界 (_retail_)", "Lutris: 魔兽世界 (_classic_era_)",
                          "Steam: World of Warcraft (_retail_)", "Steam: World of Warcraft (_classic_era_)"}));
    EXPECT_THAT(shortcuts, ::testing::IsSupersetOf({testsupport::RealPath(lutris.prefix) + "/drive_c",
                                                    testsupport::RealPath(steam.prefix) + "/drive_c"}));
    EXPECT_TRUE(hidden);
}

} // namespace
