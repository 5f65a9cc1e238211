// The one-click pack window as a real window under Xvfb against the
// stand-in, moved over and clicked through the X server as a person would: its
// details, pictures and part counts, the game's accounts in the hover list,
// an install of every part into two of three accounts with a backup, a
// second install with a clearing switch turned off, and the refusals.
#include <gtk/gtk.h>

#include <filesystem>

#include "InstallTestSupport.h"
#include "install/InstallRecords.h"
#include "install/OneKeyPluginWnd.h"
#include "skins/SkinZip.h"
#include "support/WorkerWindow.h"
#include "support/WowFolders.h"
#include "support/XWindows.h"
#include "ui/UiTestSupport.h"
#include "uikit/Button.h"
#include "uikit/List.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

// The main window's side: what the pack window's workers post there.
class PackMainWnd : public testsupport::WorkerWindow<PackMainWnd> {
public:
    void OnPluginDetailsLoaded(std::unique_ptr<PluginDetailsQuery>, std::unique_ptr<std::string>) {}
    void OnPluginDetailsFailed(intptr_t, std::unique_ptr<std::wstring>) {}
    void OnPluginDetailsImagesCached(std::unique_ptr<PluginDetailsEx>, intptr_t) {}
    void OnPluginInstalled(std::unique_ptr<PluginInfo> pack) { installed.push_back(pack->plugins_id); }
    std::vector<std::wstring> installed;
};

// The window, shown (not modal, so that the test goes on beside it).
struct PackWindow : COneKeyPluginWnd {
    explicit PackWindow(const PluginInfo& pack) : COneKeyPluginWnd(pack, LinksTo<PackMainWnd>()) {
        Create(nullptr, L"Quelora", 0x16C00000);
        ShowWindow(true);
    }
    CControlUI* Find(const wchar_t* name) { return PaintManager().FindControl(name); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText(); }
    bool Shows(const wchar_t* name) { return Find(name)->IsVisible(); }
    bool Selected(CControlUI* c) { return static_cast<COptionUI*>(c->GetInterface(L"Option"))->IsSelected(); }
};

class OneKeyPluginWndTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        std::string_view zip = skins::QueloraplaySkinZip();
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
        appPath = g_AppPath;
        g_AppPath = platform::FromUtf8(tmp / "app/");  // the picture cache
        main = std::make_unique<PackMainWnd>();
        wow.emplace(tmp / "prefix");
        game = wow->RetailGame();
        Record(wow->Retail());
        pack.plugins_id = L"101";
        pack.name = L"一键插件整合包";
        pack.install_type = L"3";
        pack.file_url = standin().Url("/files/packs/pack101.json");
    }
    void TearDown() override {
        main.reset();
        uitest::Pump(50);
        g_AppPath = appPath;
        ServiceTest::TearDown();
    }

    void Record(const std::string& exe) { RecordPackGame(exe, exe.empty() ? "" : wow->RetailAddOns()); }

    // The pointer over a control's middle (window coordinates), as the X
    // server moves it; then the window hears of it.
    static void MoveTo(PackWindow& w, CControlUI* c) {
        w.PaintManager().UpdateLayout();
        const UiPoint p = uitest::Center(c);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(w.GetHWND()), &x, &y);
        testsupport::MovePointer("", x + p.x, y + p.y);
        uitest::TakeSentInput();
    }
    static void ClickOn(PackWindow& w, CControlUI* c) {
        MoveTo(w, c);
        testsupport::ClickButton();
        uitest::TakeSentInput();
    }
    // Waits until the details, pictures and manifest are on screen.
    static void WaitForPack(PackWindow& w) {
        ASSERT_TRUE(uitest::PumpUntil(
            [&] { return w.Text(L"plugin_num_lable") == L"插件 2" && w.Shows(L"detail_images_vert"); }, 60000));
    }
    // Runs the install click and waits until its worker ended.
    static void Install(PackWindow& w) {
        CControlUI* button = w.Find(L"installwnd_install_btn");
        const size_t reports = standin().RequestsTo("/Box/Server/downReport").size();
        ClickOn(w, button);
        ASSERT_TRUE(uitest::PumpUntil(
            [&] { return standin().RequestsTo("/Box/Server/downReport").size() > reports; }, 60000));
        ASSERT_TRUE(uitest::PumpUntil([&] { return button->IsEnabled(); }, 60000));
    }
    // Answers the next message box by closing it; whether one came.
    static std::shared_ptr<bool> CloseNextBox(const std::string& shot) {
        auto shown = std::make_shared<bool>(false);
        auto* poll = new std::function<gboolean()>([=]() -> gboolean {
            GtkWidget* box = nullptr;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next)
                if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && gtk_window_get_transient_for(GTK_WINDOW(l->data)))
                    box = GTK_WIDGET(l->data);
            g_list_free(all);
            if (!box) return G_SOURCE_CONTINUE;
            EXPECT_TRUE(uitest::PumpUntilDrawn(box));
            uitest::SaveWindowShot(box, shot);
            *shown = true;
            gtk_window_close(GTK_WINDOW(box));
            return G_SOURCE_REMOVE;
        });
        g_timeout_add_full(G_PRIORITY_DEFAULT, 50,
                           [](gpointer p) { return (*static_cast<std::function<gboolean()>*>(p))(); }, poll,
                           [](gpointer p) { delete static_cast<std::function<gboolean()>*>(p); });
        return shown;
    }

    std::wstring appPath;
    std::unique_ptr<PackMainWnd> main;
    std::optional<testsupport::WowFolders> wow;
    std::string game;
    PluginInfo pack;
};

TEST_F(OneKeyPluginWndTest, TheWindowShowsThePackAndInstallsItIntoTheChosenAccounts) {
    uitest::Watchdog watchdog(60000);
    PackWindow w(pack);
    WaitForPack(w);
    EXPECT_EQ(w.Text(L"plugin_name_lable"), L"一键插件整合包");
    EXPECT_EQ(w.Text(L"plugin_updatedate_lable").substr(0, 5), L"更新日期：");
    EXPECT_GT(w.Text(L"plugin_updatedate_lable").size(), 5u);
    EXPECT_EQ(w.Text(L"plugin_material_lable"), L"材质 2");
    EXPECT_EQ(w.Text(L"plugin_font_lable"), L"字体 2");
    EXPECT_EQ(w.Text(L"plugin_wtf_lable"), L"WTF配置 2");
    EXPECT_EQ(w.Text(L"update_info_label"), w.Pack().txt);
    auto* thumbs = static_cast<CListUI*>(w.Find(L"detail_images_vert")->GetInterface(L"List"));
    ASSERT_GE(thumbs->GetCount(), 2);
    auto thumb = [&](int i) { return static_cast<CContainerUI*>(thumbs->GetItemAt(i)->GetInterface(L"Container"))->GetItemAt(0); };
    EXPECT_EQ(w.Find(L"detail_bigimage_btn")->GetUserData(), thumb(0)->GetUserData());

    // The second thumbnail shows large.
    CControlUI* second = thumb(1);
    ClickOn(w, second);
    EXPECT_EQ(thumbs->GetCurSel(), 1);
    EXPECT_EQ(w.Find(L"detail_bigimage_btn")->GetUserData(), second->GetUserData());
    EXPECT_TRUE(fs::exists(platform::ToUtf8(second->GetUserData())));

    // Over the add-on part's icon: the names of its add-ons.
    auto* menu = static_cast<CListUI*>(w.Find(L"main_list_menu")->GetInterface(L"List"));
    MoveTo(w, w.Find(L"plugin_nummoust_ico"));
    ASSERT_TRUE(uitest::PumpUntil([&] { return menu->IsVisible(); }));
    ASSERT_EQ(menu->GetCount(), 2);
    EXPECT_EQ(static_cast<CContainerUI*>(menu->GetItemAt(0)->GetInterface(L"Container"))->GetItemAt(0)->GetText(),
              L"1. QueloraBar");
    uitest::SaveWindowShot(w.GetHWND(), "onekey-details");

    // The panel: every account checked, as the game's folder has them.
    ClickOn(w, w.Find(L"onekeywnd_install_btn"));
    ASSERT_TRUE(w.Shows(L"installwnd_layout"));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !menu->IsVisible(); })) << "the list closes once the pointer left its icon";
    EXPECT_EQ(w.Text(L"installwnd_wtfnum_lable"), L"3");
    EXPECT_EQ(w.Text(L"installwnd_pluginnum_lable"), L"2");
    MoveTo(w, w.Find(L"installwnd_pluginwtf_ico"));
    ASSERT_TRUE(uitest::PumpUntil([&] { return menu->IsVisible() && menu->GetCount() == 3; }));
    std::vector<std::wstring> accounts;
    for (int i = 0; i < menu->GetCount(); ++i) {
        auto* row = static_cast<CContainerUI*>(menu->GetItemAt(i)->GetInterface(L"Container"));
        EXPECT_TRUE(w.Selected(row->GetItemAt(0)));
        accounts.push_back(row->GetItemAt(1)->GetText());
    }
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, (std::vector<std::wstring>{L"A", L"B", L"C"}));

    // Account C is left out; the pointer moves over the list to reach it.
    CControlUI* checkC = nullptr;
    for (CControlUI* c : w.PaintManager().FindControlsByName(L"installwnd_seluser_option"))
        if (c->GetUserData() == L"C") checkC = c;
    ASSERT_NE(checkC, nullptr);
    ClickOn(w, checkC);
    EXPECT_FALSE(w.Selected(checkC));
    EXPECT_EQ(w.Text(L"installwnd_wtfnum_lable"), L"2");
    EXPECT_EQ(w.CheckedAccounts(), (std::set<std::wstring>{L"A", L"B"}));
    EXPECT_TRUE(menu->IsVisible()) << "the list stays while the pointer is over it";
    uitest::SaveWindowShot(w.GetHWND(), "onekey-install-panel");

    ClickOn(w, w.Find(L"installwnd_backup_option"));
    ASSERT_TRUE(w.Selected(w.Find(L"installwnd_backup_option")));
    // The list covers the install button until the pointer has left it a while.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !menu->IsVisible(); }));
    // What "clear first" took is in the Trash, and the window says so.
    auto cleared = CloseNextBox("onekey-cleared-to-trash");
    Install(w);
    ASSERT_TRUE(uitest::PumpUntil([&] { return *cleared; }));
    const std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
    EXPECT_TRUE(fs::exists(trash + "/files/MapCoords/MapCoords.toc"));
    EXPECT_TRUE(fs::exists(trash + "/info/MapCoords.trashinfo"));
    for (const wchar_t* state : {L"installwnd_insstateplugin_lable", L"installwnd_insstatematerial_lable",
                                 L"installwnd_insstatefont_lable", L"installwnd_insstatewtf_lable"})
        EXPECT_EQ(w.Text(state), L"安装成功") << platform::ToUtf8(state);
    uitest::PumpUntil([&] { return !main->installed.empty(); });
    EXPECT_EQ(main->installed, (std::vector<std::wstring>{L"101"}));
    uitest::SaveWindowShot(w.GetHWND(), "onekey-installed");

    // On disk: the add-ons, textures and fonts; the settings of A and B with
    // their old ones in the backup; C untouched.
    EXPECT_TRUE(fs::exists(wow->RetailAddOns() + "/QueloraBar/QueloraBar.lua"));
    EXPECT_FALSE(fs::exists(wow->RetailAddOns() + "/MapCoords")) << "the add-ons were cleared first";
    EXPECT_TRUE(fs::exists(game + "/Data/common-hd.mpq"));
    EXPECT_FALSE(fs::exists(game + "/Data/common.mpq"));
    EXPECT_TRUE(fs::exists(game + "/Data/enUS/locale.mpq"));
    EXPECT_TRUE(fs::exists(game + "/Fonts/ARKai_T.ttf"));
    EXPECT_FALSE(fs::exists(game + "/Fonts/old.ttf"));
    for (const char* account : {"A", "B"}) {
        EXPECT_EQ(ReadFile(game + "/WTF/Account/" + account + "/SavedVariables/QueloraBar.lua"),
                  "QueloraBarDB = { [\"profile\"] = \"pack\" }\n");
        EXPECT_EQ(ReadFile(game + "/BoxBackup/" + account + "/SavedVariables/QueloraBar.lua"),
                  std::string("QueloraBarDB = { [\"profile\"] = \"") + account + "\" }\n");
    }
    EXPECT_EQ(ReadFile(game + "/WTF/Account/C/SavedVariables/QueloraBar.lua"),
              "QueloraBarDB = { [\"profile\"] = \"C\" }\n");
    EXPECT_FALSE(fs::exists(game + "/BoxBackup/C"));

    // Again with the add-ons' clearing switch turned off: what was added
    // since stays.
    testsupport::WriteAddOn(wow->RetailAddOns(), "Marker", "Marker.toc", "## Version: 1\n");
    ClickOn(w, w.Find(L"installwnd_clearlocalplugin_option"));
    ASSERT_FALSE(w.Selected(w.Find(L"installwnd_clearlocalplugin_option")));
    cleared = CloseNextBox("onekey-cleared-again");
    Install(w);
    ASSERT_TRUE(uitest::PumpUntil([&] { return *cleared; }));
    EXPECT_FALSE(w.Pack().plugin.clear_local);
    EXPECT_TRUE(w.Pack().font.clear_local);
    EXPECT_TRUE(fs::exists(wow->RetailAddOns() + "/Marker/Marker.toc"));
    EXPECT_EQ(main->installed.size(), 2u);

    ClickOn(w, w.Find(L"onekeywnd_close_btn"));
    EXPECT_TRUE(w.IsClosed());
}

// By keyboard, with the pointer away from the window: the keys have no
// hover, so an icon pressed by Enter shows its list with the keys in it;
// the list stays while they are, Space ticks the selected account off, and
// Escape closes the list (not the window) and goes back to the icon.
TEST_F(OneKeyPluginWndTest, TheKeyboardOpensAnIconsListAndTicksItsAccounts) {
    uitest::Watchdog watchdog(60000);
    testsupport::MovePointer("", 0, 0);
    PackWindow w(pack);
    WaitForPack(w);
    CPaintManagerUI& pm = w.PaintManager();
    const auto press = [&](unsigned keyval) {
        uitest::SendKey(w.GetHWND(), keyval);
        uitest::Pump(20);
    };
    const auto tabTo = [&](const wchar_t* name) {
        for (int i = 0; i < 40 && !(pm.GetFocus() && pm.GetFocus()->GetName() == name); ++i) press(GDK_KEY_Tab);
        return pm.GetFocus() && pm.GetFocus()->GetName() == name;
    };
    ASSERT_TRUE(tabTo(L"onekeywnd_install_btn"));
    press(GDK_KEY_Return);
    ASSERT_TRUE(w.Shows(L"installwnd_layout"));
    ASSERT_TRUE(tabTo(L"installwnd_pluginwtf_ico"));
    press(GDK_KEY_Return);
    auto* menu = static_cast<CListUI*>(w.Find(L"main_list_menu")->GetInterface(L"List"));
    ASSERT_TRUE(menu->IsVisible());
    ASSERT_EQ(menu->GetCount(), 3);
    EXPECT_EQ(pm.GetFocus(), menu);
    EXPECT_EQ(menu->GetCurSel(), 0);
    uitest::Pump(3 * COneKeyPluginWnd::kMenuCheckMs);
    EXPECT_TRUE(menu->IsVisible()) << "kept while the keys are in it";

    press(GDK_KEY_Down);
    press(GDK_KEY_space);
    uitest::Pump(20);
    EXPECT_EQ(w.Text(L"installwnd_wtfnum_lable"), L"2");
    EXPECT_EQ(w.CheckedAccounts().size(), 2u);
    EXPECT_TRUE(uitest::PumpUntilDrawn(w.GetHWND()));
    uitest::SaveWindowShot(w.GetHWND(), "onekey-accounts-by-keys");

    press(GDK_KEY_Escape);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_FALSE(w.IsClosed());
    ASSERT_NE(pm.GetFocus(), nullptr);
    EXPECT_EQ(pm.GetFocus()->GetName(), L"installwnd_pluginwtf_ico");
    press(GDK_KEY_Escape);
    EXPECT_TRUE(w.IsClosed()) << "Escape outside the list closes the window";
}

TEST_F(OneKeyPluginWndTest, APackWithoutAGameOrManifestIsRefused) {
    uitest::Watchdog watchdog(60000);
    Record("");
    {
        PackWindow w(pack);
        WaitForPack(w);
        EXPECT_EQ(w.Text(L"installwnd_wtfnum_lable"), L"0") << "no game, no accounts";
        EXPECT_FALSE(w.Selected(w.Find(L"installwnd_namewtf_option"))) << "no account to take the settings";
        ClickOn(w, w.Find(L"onekeywnd_install_btn"));
        auto box = CloseNextBox("onekey-no-game");
        ClickOn(w, w.Find(L"installwnd_install_btn"));
        uitest::PumpUntil([&] { return *box; });
        EXPECT_TRUE(*box);
        EXPECT_TRUE(w.Find(L"installwnd_install_btn")->IsEnabled());
        EXPECT_EQ(w.Text(L"installwnd_insstateplugin_lable"), L"等待下载");
        EXPECT_TRUE(standin().RequestsTo("/files/packs/parts/addons.zip").empty());
    }

    // A manifest that cannot be read: the box, and a window that offers no part.
    pack.file_url = standin().Url("/files/packs/bad-part.json");
    Record(wow->Retail());
    PackWindow w(pack);
    auto box = CloseNextBox("onekey-bad-manifest");
    ASSERT_TRUE(uitest::PumpUntil([&] { return *box; }, 60000));
    EXPECT_FALSE(w.IsClosed());
    EXPECT_EQ(w.Text(L"plugin_num_lable"), L"插件 0");
    EXPECT_TRUE(w.Pack().plugin.download_url.empty());
}

} // namespace
} // namespace installtest
