// Every route of the main window's front door reaches its operation: each
// control name, key, selection, text change, row click and timer, taken as
// the kit delivers it on a real game page of the stand-in, and followed to
// where its effect shows: a request the service records, a page, menu or
// window that opens, a row that changes, an address the browser is given, a
// folder the file manager is asked to show, a request to the window manager.
#include "AccountDialogTest.h"
#include "RoutesTestSupport.h"
#include "install/InstallRecords.h"
#include "ui/DownloadRows.h"
#include "ui/LogoutWnd.h"
#include "ui/SetPsdWnd.h"
#include "uikit/Edit.h"

// Last: the X headers define names that others use.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

using namespace routestest;
using cataloguetest::Heap;
using cataloguetest::Text;

namespace {

// Asks to iconify a window, as the window manager hears it: the client
// message WM_CHANGE_STATE with IconicState sent to the root window.
class IconifyRequests {
public:
    IconifyRequests() {
        m_root = gdk_get_default_root_window();
        m_oldMask = gdk_window_get_events(m_root);
        gdk_window_set_events(m_root, static_cast<GdkEventMask>(m_oldMask | GDK_SUBSTRUCTURE_MASK));
        m_atom = gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "WM_CHANGE_STATE");
        gdk_window_add_filter(nullptr, &IconifyRequests::Filter, this);
    }
    ~IconifyRequests() {
        gdk_window_remove_filter(nullptr, &IconifyRequests::Filter, this);
        gdk_window_set_events(m_root, m_oldMask);
    }
    bool For(GtkWidget* window) const {
        const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
        for (Window w : m_windows)
            if (w == xid) return true;
        return false;
    }

private:
    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
        auto* me = static_cast<IconifyRequests*>(self);
        const auto* e = static_cast<const XEvent*>(xevent);
        if (e->type == ClientMessage && e->xclient.message_type == me->m_atom && e->xclient.data.l[0] == IconicState)
            me->m_windows.push_back(e->xclient.window);
        return GDK_FILTER_CONTINUE;
    }
    GdkWindow* m_root = nullptr;
    GdkEventMask m_oldMask{};
    Atom m_atom = 0;
    std::vector<Window> m_windows;
};

// Every GtkEntry on a window's layer, in the layer's order.
std::vector<GtkWidget*> Entries(GtkWidget* window) {
    std::vector<GtkWidget*> found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_ENTRY(l->data)) found.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

void Type(GtkWidget* window, GtkWidget* entry, const char* text) {
    gtk_widget_grab_focus(entry);
    for (const char* c = text; *c; ++c) uitest::SendKey(window, gdk_unicode_to_keyval(static_cast<guint32>(*c)));
}

// Where a control of a dialog's layout lies: the same layout, laid out alone.
template <class Dialog>
UiPoint CentreIn(const wchar_t* name) {
    uitest::Opened<Dialog> probe;
    probe.Open();
    return uitest::Center(probe.Find(name));
}

class MainWndRoutes : public RoutesTest {
protected:
    void SetUp() override {
        RoutesTest::SetUp();
        if (IsSkipped()) return;
        g_Data.SetUserName("13800000000");
        OpenServicePage(L"3");  // games 12 to 14, add-ons of the page, labels
        route->pathResult = 0;
    }
    GtkWidget* Main() { return wnd->GetHWND(); }
    // The user's own games as the service lists them.
    void LoadOwnerGames() {
        wnd->OnOwnerGamesLoaded(Text(cataloguetest::Parse(R"([{"category_id":"6","name":"铁甲前线","server":"国服"}])")), 0);
    }
    CControlUI* FirstPluginRow(const wchar_t* child) {
        auto* row = dynamic_cast<CContainerUI*>(List(L"plugin_list")->GetItemAt(0));
        return row ? row->FindSubControl(child) : nullptr;
    }
    std::wstring FirstPluginId() { return List(L"plugin_list")->GetItemAt(0)->GetUserData(); }
};

} // namespace

// The clicks whose operation asks the service for something: the request
// and what it carries tell which operation ran.
TEST_F(MainWndRoutes, ClicksThatAskTheServiceSendTheirOperationsRequest) {
    SignIn();
    LoadOwnerGames();
    LoadHomeCategories();
    auto tileOf = [&](const wchar_t* id, const wchar_t* child) { return Tile(id, child); };
    auto labelButtonOf = [&](const wchar_t* categoryId) -> CControlUI* {
        for (CControlUI* b : wnd->m_pm.FindControlsByName(L"gamelabel_category_btn"))
            if (reinterpret_cast<const CategoryInfo*>(b->GetTag())->category_id == categoryId) return b;
        return nullptr;
    };
    auto labelOption = [&](const wchar_t* column, int index) { return List(column)->GetItemAt(index); };

    struct Route {
        const char* sender;
        std::function<void()> before;  // what the user does first
        std::function<CControlUI*()> control;
        std::string path;
        std::map<std::string, std::string> fields;
    };
    const Route routes[] = {
        {"flush_jiasuqi_btn", {}, [&] { return Find(L"flush_jiasuqi_btn"); }, "/Box/Game/getSoftwaresList", {}},
        {"game_category_btn", {}, [&] { return tileOf(L"7", L"game_category_btn"); }, "/Box/Game/getGamesList",
         {{"category_id", "7"}}},
        {"gamelabel_category_btn", {}, [&] { return labelButtonOf(L"8"); }, "/Box/Game/getGamesList",
         {{"category_id", "8"}}},
        {"mygamelist_btn", {}, [&] { return List(L"mygamelist_expand")->GetItemAt(0); }, "/Box/Game/getGamesList",
         {{"category_id", "6"}}},
        {"add_game_category_btn (the page)", {}, [&] { return tileOf(L"10", L"add_game_category_btn"); },
         "/Box/Game/getGamesList", {{"category_id", "10"}}},
        {"add_game_category_btn (the user's games)", {}, [&] { return tileOf(L"9", L"add_game_category_btn"); },
         "/Box/Game/addOwnerGamesCategory", {{"category_id", "9"}}},
        {"plugin_category_btn", [&] { OpenServicePage(L"3"); }, [&] { return labelOption(L"plugin_category_list", 2); },
         "/Box/Game/getGamesPluginsList", {{"category_id", "3"}, {"label", "汉化"}}},
        {"flush_plugin_btn", {}, [&] { return Find(L"flush_plugin_btn"); }, "/Box/Game/getGamesPluginsList",
         {{"category_id", "3"}, {"label", ""}}},
        {"search_plugin_btn", [&] { Find(L"search_plugin_key")->SetText(L"语音"); },
         [&] { return Find(L"search_plugin_btn"); }, "/Box/Game/getGamesPluginsList", {{"category_id", "3"}}},
        {"game_lable_btn", {}, [&] { return labelOption(L"game_category_list", 1); }, "/Box/Game/getGamesList",
         {{"category_id", "3"}, {"label", "本体"}}},
        {"flush_game_btn", {}, [&] { return Find(L"flush_game_btn"); }, "/Box/Game/getGamesList",
         {{"category_id", "3"}, {"label", ""}}},
        {"search_lable_game_btn", [&] { Find(L"search_game_key")->SetText(L"启动器"); },
         [&] { return Find(L"search_lable_game_btn"); }, "/Box/Game/getGamesList", {{"category_id", "3"}}},
        // Last: its answer replaces the tiles.
        {"search_game_btn", [&] { Find(L"search_key")->SetText(L"星海"); }, [&] { return Find(L"search_game_btn"); },
         "/Box/Game/searchGamesCategory", {{"keywords", "星海"}}},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.sender);
        if (r.before) r.before();
        Settle();
        CControlUI* control = r.control();
        ASSERT_NE(control, nullptr);
        const size_t before = Count(r.path);
        Send(control);
        EXPECT_TRUE(Sent(r.path, before, r.fields));
        Settle();
    }
}

TEST_F(MainWndRoutes, TheAccountMenuEntriesOpenTheirDialogsOverTheWindow) {
    SignIn();
    g_Data.SetUserName("13800000000");
    Send(L"user_btn");
    EXPECT_TRUE(Find(L"user_menu")->IsVisible());
    EXPECT_EQ(Find(L"username")->GetText(), L"13800000000");
    Find(L"user_menu")->SetVisible(false);
    Send(L"expand_user_btn");
    EXPECT_TRUE(Find(L"user_menu")->IsVisible());

    // "设置密码": the password typed twice goes to the service.
    uitest::Watchdog dog(20000);
    const size_t before = Count("/Box/User/setPass");
    const UiPoint ok = CentreIn<CSetPsdWnd>(L"ok_btn");
    bool typed = false;
    WhenShown setPassword(
        [&]() -> GtkWidget* {
            // Shown, with its two fields placed.
            GtkWidget* dialog = uitest::FindShownWindow(Main(), "Quelora");
            return dialog && Entries(dialog).size() >= 2 ? dialog : nullptr;
        },
              [&](GtkWidget* dialog) {
                  const std::vector<GtkWidget*> entries = Entries(dialog);
                  ASSERT_EQ(entries.size(), 2u) << "the set-password dialog's two fields";
                  Type(dialog, entries[0], "abc12345");
                  Type(dialog, entries[1], "abc12345");
                  EXPECT_TRUE(uitest::PumpUntilDrawn(dialog));
                  uitest::SaveWindowShot(dialog, "main-window-route-set-password");
                  typed = true;
                  uitest::Click(dialog, ok);
              });
    Send(L"usermenu_setpsd");
    EXPECT_TRUE(typed);
    EXPECT_FALSE(Find(L"user_menu")->IsVisible());
    ASSERT_TRUE(Sent("/Box/User/setPass", before));
    EXPECT_EQ(Fields(standin().RequestsTo("/Box/User/setPass")[0])["password"], "abc12345");

    // "退出登录" confirmed: signed out, and the login window asks again.
    Send(L"user_btn");
    const int logins = wnd->logins;
    const UiPoint confirm = CentreIn<CLogoutWnd>(L"ok_logout");
    WhenShown logout([&] { return uitest::FindShownWindow(Main(), "Quelora"); },
              [&](GtkWidget* dialog) {
                  EXPECT_TRUE(Entries(dialog).empty()) << "the sign-out confirmation has no field";
                  uitest::Click(dialog, confirm);
              });
    Send(L"usermenu_logout");
    EXPECT_FALSE(Find(L"user_menu")->IsVisible());
    EXPECT_EQ(wnd->logins, logins + 1);
}

TEST_F(MainWndRoutes, ClicksOnTheWindowItsPagesAndItsMenus) {
    IconifyRequests iconify;
    Send(L"min_btn");
    EXPECT_TRUE(uitest::PumpUntil([&] { return iconify.For(Main()); })) << "the window manager was asked to minimise";
    EXPECT_FALSE(wnd->IsClosed());

    Send(L"all_apps_btn");
    EXPECT_EQ(Page(L"maintable"), 2);
    Send(L"add_my_game");
    EXPECT_EQ(Page(L"maintable"), 1);
    EXPECT_TRUE(wnd->IsAddMode());
    Send(L"all_apps_btn");
    Send(L"all_game_btn_exp");
    EXPECT_EQ(Page(L"maintable"), 1);
    EXPECT_FALSE(wnd->IsAddMode());

    // The view switch: from the label view to the tiles and back, kept in "setup.ini".
    wnd->ShowHomeView(0);
    Send(L"switch_gamelable_btn");
    EXPECT_TRUE(Find(L"all_game_tilelayout")->IsVisible());
    EXPECT_EQ(Find(L"switch_gamelable_btn")->GetText(), L"切换新版页面");
    EXPECT_NE(SetupIni().find("homepage_style=1"), std::string::npos);
    Send(L"switch_gamelable_btn");
    EXPECT_TRUE(Find(L"all_game_lable")->IsVisible());
    EXPECT_EQ(Find(L"switch_gamelable_btn")->GetText(), L"切换原版页面");
    EXPECT_NE(SetupIni().find("homepage_style=0"), std::string::npos);

    // A game row's arrow opens its menu, whose entries then belong to that row.
    CControlUI* arrow = InRow(L"game_list", L"12", L"game_startexedrop_btn");
    Send(arrow);
    CControlUI* menu = Find(L"game_list_menu");
    EXPECT_TRUE(menu->IsVisible());
    for (const wchar_t* entry : {L"open_dldir_gamelistmenu", L"open_insdir_gamelistmenu", L"unins_gamelistmenu"})
        EXPECT_EQ(Find(entry)->GetTag(), reinterpret_cast<intptr_t>(arrow)) << platform::ToUtf8(entry);
    Send(L"unins_gamelistmenu");
    EXPECT_FALSE(menu->IsVisible());
    ASSERT_FALSE(route->calls.empty());
    EXPECT_EQ(route->calls.back().rfind(L"view ", 0), 0u) << "the game's folder view";

    // This desktop has no tray host: closing ends the client (with a tray
    // it would only hide the window; MainWndTray follows both).
    Send(L"close_btn");
    EXPECT_FALSE(wnd->IsVisible());
    EXPECT_TRUE(wnd->IsClosed());
}

// The buttons of the catalogue rows reach the operation of their own list:
// the folder windows, the folder views and the cancels.
TEST_F(MainWndRoutes, RowButtonsReachTheirListsOperations) {
    SignIn();
    Json::Value accelerators = cataloguetest::Parse(
        R"([{"software_id":"2","name":"Ravo","type":"2","size":"1048576","file_url_type":"0"},
            {"software_id":"41","name":"Boost","type":"4","size":"2097152","file_url_type":"0","regeditUninstall":"Boost"}])");
    wnd->OnAcceleratorListLoaded(Text(accelerators), 0);
    // A game installed by its own setup (viewed, not started) and one to download.
    Json::Value games = cataloguetest::Parse(
        R"([{"game_id":"101","name":"单机版","install_type":"1","size":"1048576","file_url_type":"0"},
            {"game_id":"102","name":"网络版","install_type":"0","size":"1048576","file_url_type":"0"}])");
    wnd->OnGameListLoaded(Heap(GameListQuery{0, Category(L"3"), L"", L"", L""}), cataloguetest::GameAnswer(games));
    Settle();
    const std::wstring plugin = FirstPluginId();

    struct Route {
        std::function<CControlUI*()> control;
        std::wstring call;  // the window it opened ("" when none)
    };
    const Route routes[] = {
        {[&] { return InRow(L"game_list", L"102", L"game_download_btn"); }, L"folders 102"},
        {[&] { return InRow(L"game_list", L"101", L"game_unintall_btn"); }, L"view"},
        {[&] { return FirstPluginRow(L"plugin_download_btn"); }, L"plugin folders " + plugin},
        {[&] { return FirstPluginRow(L"plugin_unintall_btn"); }, L"view"},
        {[&] { return InRow(L"jiasuqi_list", L"41", L"jiasuqi_download_btn"); }, L"accelerator folders 41"},
        {[&] { return InRow(L"jiasuqi_list", L"41", L"jiasuqi_look_btn"); }, L"view"},
    };
    for (const Route& r : routes) {
        CControlUI* control = r.control();
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(platform::ToUtf8(control->GetName()));
        route->calls.clear();
        Send(control);
        ASSERT_EQ(route->calls.size(), 1u);
        EXPECT_EQ(route->calls[0].substr(0, r.call.size()), r.call);
    }

    // Ravo's uninstall finds it gone already: its row offers the download again.
    CContainerUI* ravo = dynamic_cast<CContainerUI*>(rows::FindByUserData(List(L"jiasuqi_list"), L"2"));
    ravo->FindSubControl(L"jiasuqi_download_btn")->SetVisible(false);
    ravo->FindSubControl(L"jiasuqi_unintall_btn")->SetVisible(true);
    Send(ravo->FindSubControl(L"jiasuqi_unintall_btn"));
    EXPECT_TRUE(ravo->FindSubControl(L"jiasuqi_download_btn")->IsOwnVisible());
    EXPECT_FALSE(ravo->FindSubControl(L"jiasuqi_unintall_btn")->IsOwnVisible());
}

// A cancel stops the row's own transfer and puts its row back as it was:
// in each of the three lists, through the route.
TEST_F(MainWndRoutes, CancelStopsTheRowsTransferAndPutsTheRowBack) {
    wnd->OnAcceleratorListLoaded(
        Text(cataloguetest::Parse(R"([{"software_id":"41","name":"Boost","type":"4","size":"31457280","file_url_type":"0"}])")),
        0);
    struct Case {
        const wchar_t* list;
        std::wstring id;
        const wchar_t* cancel;
        int download;  // the row's download button
        std::function<void(std::unique_ptr<DownloadProgress>)> progress;
    };
    const Case cases[] = {
        {L"game_list", L"14", L"game_canceldownload_btn", 6, [&](auto p) { wnd->OnGameDownloadProgress(std::move(p), 100); }},
        {L"plugin_list", FirstPluginId(), L"plugin_canceldownload_btn", 8,
         [&](auto p) { wnd->OnPluginDownloadProgress(std::move(p), 100); }},
        {L"jiasuqi_list", L"41", L"jiasuqi_canceldownload_btn", 6,
         [&](auto p) { wnd->OnAcceleratorDownloadProgress(std::move(p), 100); }},
    };
    uint32_t thread = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.cancel));
        auto* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(List(c.list), c.id));
        ASSERT_NE(row, nullptr);
        const std::wstring idleSize = row->GetItemAt(4)->GetText();
        std::atomic<bool>* keepGoing = RegisterDownload(++thread);
        std::atomic<bool>* other = RegisterDownload(thread + 100);
        DownloadProgress p;
        p.keep_going = true;
        p.key = c.id;
        p.now = 1 << 20;
        p.total = 4 << 20;
        p.thread_id = thread;
        c.progress(std::make_unique<DownloadProgress>(p));
        CControlUI* cancel = row->FindSubControl(c.cancel);
        ASSERT_TRUE(cancel->IsOwnVisible());
        ASSERT_EQ(row->GetBkColor(), rows::kRunningRow);
        ASSERT_NE(row->GetItemAt(4)->GetText(), idleSize);

        Send(cancel);
        EXPECT_FALSE(keepGoing->load()) << "the transfer is told to stop";
        EXPECT_TRUE(other->load()) << "another transfer goes on";
        EXPECT_EQ(row->GetBkColor(), 0u);
        EXPECT_FALSE(cancel->IsOwnVisible());
        EXPECT_TRUE(row->GetItemAt(c.download)->IsOwnVisible()) << "the download button is back";
        EXPECT_EQ(row->GetItemAt(4)->GetText(), idleSize);
        EXPECT_FALSE(row->GetItemAt(5)->IsOwnVisible());
    }
}

// The routes that only hand an address on: the browser gets it (with the
// forum's token where it is the forum's), an empty one opens nothing.
TEST_F(MainWndRoutes, LinksGoToTheBrowser) {
    const std::string base = standin().Url("/pages/");
    // An accelerator whose row links to its redeem page.
    wnd->OnAcceleratorListLoaded(Text(cataloguetest::Parse(
                                     R"([{"software_id":"41","name":"Boost","type":"4","file_url_type":"0","passwd_convert_title":"兑换",
                                          "passwd_convert_url":"https://localhost/redeem"}])")),
                                 0);
    const wchar_t* const senders[] = {L"game_ads_btn", L"articles_btn", L"notice_opt", L"jiasuqi_golink_btn",
                                      L"bbs_enter_btn", L"golink_btn_1", L"golink_btn_2", L"golink_btn_3"};
    for (const wchar_t* name : senders) {
        SCOPED_TRACE(platform::ToUtf8(name));
        CControlUI* control = Find(name) ? Find(name) : InRow(L"jiasuqi_list", L"41", name);
        ASSERT_NE(control, nullptr);
        control->SetUserData(platform::FromUtf8(base) + name);
        Send(control);
        EXPECT_EQ(Browsed(), base + platform::ToUtf8(name) + "\n");
        // Without an address nothing opens.
        control->SetUserData(L"");
        Send(control);
        EXPECT_EQ(Browsed(300), "");
    }

    // The articles button opens what the article answer handed it, and
    // nothing once an answer came without an address.
    wnd->OnArticleListLoaded(std::make_unique<std::wstring>(platform::FromUtf8(base + "news")), 0);
    Send(L"articles_btn");
    EXPECT_EQ(Browsed(), base + "news\n");
    wnd->OnArticleListLoaded(0, 0);
    Send(L"articles_btn");
    EXPECT_EQ(Browsed(300), "");

    // The three service buttons open the service page, the forum's with the token.
    g_Data.SetBbsUrl(platform::FromUtf8(base + "forum"));
    g_Data.SetBbsToken("bbs-token");
    for (const wchar_t* name : {L"service_btn", L"call_server", L"respbug_btn"}) {
        SCOPED_TRACE(platform::ToUtf8(name));
        g_Data.SetServiceUrl(L"");
        Send(name);
        EXPECT_EQ(Browsed(300), "");
        g_Data.SetServiceUrl(platform::FromUtf8(base + "forum/help"));
        Send(name);
        EXPECT_EQ(Browsed(), base + "forum/help?token=bbs-token\n");
    }
    g_Data.SetBbsToken("");
}

// The two entries of a game row's menu: the package in its download folder,
// and the install folder, each shown by the file manager.
TEST_F(MainWndRoutes, TheGameMenuShowsThePackageOrTheInstallFolder) {
    if (uitest::PrivateDesktop::s_address.empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
    testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", uitest::PrivateDesktop::s_address);
    uitest::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.Ready());
    const std::string download = tmp / "下载/星海", install = tmp / "游戏/星海";
    std::filesystem::create_directories(download);
    std::filesystem::create_directories(install);
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Game, L"12", platform::FromUtf8(download + "/"),
                                          platform::FromUtf8(install + "/")));
    const auto* game = reinterpret_cast<const GameInfo*>(rows::FindByUserData(List(L"game_list"), L"12")->GetTag());
    const std::string package = platform::ToUtf8(GetFileNamePart(Utf8ToWide(game->file_url)));
    ASSERT_FALSE(package.empty());

    struct Case {
        const wchar_t* entry;
        std::string call;
    } cases[] = {
        {L"open_dldir_gamelistmenu", "ShowItems " + uitest::FileUri(download + "/" + package)},
        {L"open_insdir_gamelistmenu", "ShowFolders " + uitest::FileUri(install)},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.entry));
        Send(InRow(L"game_list", L"12", L"game_startexedrop_btn"));
        ASSERT_TRUE(Find(L"game_list_menu")->IsVisible());
        Send(c.entry);
        EXPECT_FALSE(Find(L"game_list_menu")->IsVisible());
        expected.push_back(c.call);
        ASSERT_TRUE(uitest::PumpUntil([&] { return fileManager.Calls().size() == expected.size(); }));
    }
    EXPECT_EQ(fileManager.Calls(), expected);
}

// The routes that open a window of their own.
TEST_F(MainWndRoutes, ThePictureAndServiceButtonsOpenTheirWindows) {
    uitest::Watchdog dog(30000);
    // A picture of an open game row, as its pane shows it.
    const std::string picture = tmp / "cache/shot.png";
    std::filesystem::create_directories(tmp / "cache");
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 40);
    gdk_pixbuf_fill(pixels, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(pixels, picture.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixels);
    CContainerUI* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(List(L"game_list"), L"14"));
    if (row->GetFixedHeight() <= 64) wnd->ShowGameDetails(row);
    GameDetailsEx pictures;
    pictures.details.game_id = L"14";
    pictures.details.images.resize(1);
    pictures.details.images[0].image_path = platform::FromUtf8(picture);
    pictures.request.value = 64 + 137;
    wnd->OnGameDetailsImagesCached(Heap(pictures), 0);
    auto* strip = dynamic_cast<CContainerUI*>(row->FindSubControl(L"game_picture_hor"));
    ASSERT_EQ(strip->GetCount(), 1);

    // The viewer has no owner: a window of its own beside the main one.
    bool viewed = false;
    WhenShown viewer(
        [&]() -> GtkWidget* {
            GtkWidget* found = nullptr;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next)
                if (l->data != Main() && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                    !gtk_window_get_transient_for(GTK_WINDOW(l->data)) &&
                    std::string(gtk_window_get_title(GTK_WINDOW(l->data)) ?: "") == "Quelora")
                    found = GTK_WIDGET(l->data);
            g_list_free(all);
            return found;
        },
        [&](GtkWidget* viewer) {
            EXPECT_TRUE(uitest::PumpUntilDrawn(viewer));
            uitest::SaveWindowShot(viewer, "main-window-route-picture");
            viewed = true;
            gtk_window_close(GTK_WINDOW(viewer));
        });
    Send(strip->GetItemAt(0));
    EXPECT_TRUE(viewed);

    // The server-service buttons open the service's page in the web window.
    for (const wchar_t* name : {L"mysvr_ads_btn", L"mysvr_btn"}) {
        SCOPED_TRACE(platform::ToUtf8(name));
        Find(name)->SetUserData(L"");
        Send(name);  // no address: nothing opens, the click returns at once
        Find(name)->SetUserData(platform::FromUtf8(standin().Url("/pages/service.html")));
        bool shown = false;
        WhenShown page([&] { return uitest::FindShownWindow(Main(), "幻兽帕鲁服务"); },
                  [&](GtkWidget* page) {
                      shown = true;
                      gtk_window_close(GTK_WINDOW(page));
                  });
        Send(name);
        EXPECT_TRUE(shown);
    }
}

// The start buttons and the game tool end in their boxes when there is
// nothing to start; add mode stays as it was after them.
TEST_F(MainWndRoutes, StartButtonsAndTheGameToolSayWhyTheyCannot) {
    Json::Value plugins = cataloguetest::Parse(R"([{"plugins_id":"77","name":"回放","install_type":"2",
        "file_url":"https://localhost/files/replay.exe","file_url_type":"0"}])");
    wnd->pluginPages.clear();
    wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"3", L"", L"", L""}), cataloguetest::PluginAnswer(plugins, L"3"));
    struct Case {
        std::function<CControlUI*()> control;
        std::wstring title, text;
    } cases[] = {
        {[&] { return InRow(L"game_list", L"12", L"game_startexe_btn"); }, L"获取安装路径", L"安装路径为空！"},
        {[&] { return InRow(L"plugin_list", L"77", L"plugin_startexe_btn"); }, L"获取安装路径", L"安装路径为空！"},
        {[&] { return Find(L"plugin_helper"); }, L"游戏工具", L"暂时没有支持该游戏的工具！"},
    };
    for (const Case& c : cases) {
        CControlUI* control = c.control();
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(platform::ToUtf8(control->GetName()));
        wnd->SetAddMode(true);
        wnd->boxes.clear();
        Send(control);
        ASSERT_EQ(wnd->boxes.size(), 1u);
        EXPECT_EQ(wnd->boxes[0].title, c.title);
        EXPECT_EQ(wnd->boxes[0].text, c.text);
        EXPECT_TRUE(wnd->IsAddMode());
    }

    // With a folder but no program in it: the game's and the add-on's own words.
    const std::string folder = tmp / "games/";
    std::filesystem::create_directories(folder);
    install::WriteItemFolders(install::RecordKind::Game, L"12", platform::FromUtf8(folder), platform::FromUtf8(folder));
    install::WriteItemFolders(install::RecordKind::Plugin, L"77", platform::FromUtf8(folder), platform::FromUtf8(folder));
    wnd->boxes.clear();
    Send(InRow(L"game_list", L"12", L"game_startexe_btn"));
    Send(InRow(L"plugin_list", L"77", L"plugin_startexe_btn"));
    ASSERT_EQ(wnd->boxes.size(), 2u);
    EXPECT_EQ(wnd->boxes[0].text, L"安装目录下没有游戏执行文件！");
    EXPECT_EQ(wnd->boxes[1].text, L"安装目录下没有插件执行文件！");
}

// The Enter key in the three search boxes, and keys that are not routed.
TEST_F(MainWndRoutes, EnterInASearchBoxIsItsSearchButton) {
    auto enterIn = [&](const wchar_t* box, const wchar_t* text) {
        // The box's tab shown, as the user sees the box.
        if (std::wstring(box) != L"search_key")
            Send(std::wstring(box) == L"search_plugin_key" ? L"plugin_opt" : L"game_opt", L"selectchanged");
        auto* edit = static_cast<CEditUI*>(Find(box));
        edit->SetEnabled(true);
        edit->SetText(text);
        wnd->m_pm.SetFocus(edit);
        return route->OnKeyDown(VK_RETURN, 0);
    };
    size_t before = Count("/Box/Game/getGamesPluginsList");
    EXPECT_TRUE(enterIn(L"search_plugin_key", L"语音"));
    EXPECT_TRUE(Sent("/Box/Game/getGamesPluginsList", before, {{"category_id", "3"}}));
    Settle();

    // The game search keeps the page's games that match: only the launcher.
    before = Count("/Box/Game/getGamesList");
    EXPECT_TRUE(enterIn(L"search_game_key", L"启动器"));
    EXPECT_TRUE(Sent("/Box/Game/getGamesList", before, {{"category_id", "3"}}));
    Settle();
    ASSERT_EQ(List(L"game_list")->GetCount(), 1);
    EXPECT_EQ(List(L"game_list")->GetItemAt(0)->GetUserData(), L"13");

    // The home page's search box (on the home page, which its answer shows).
    before = Count("/Box/Game/searchGamesCategory");
    EXPECT_TRUE(enterIn(L"search_key", L"龙域"));
    EXPECT_TRUE(Sent("/Box/Game/searchGamesCategory", before, {{"keywords", "龙域"}}));
    wnd->modalPumpMs = 0;
    Settle();
    OpenServicePage(L"3");

    // Another key, Enter elsewhere, or Enter with nothing focused: not handled.
    const size_t all = standin().Requests().size();
    wnd->m_pm.SetFocus(Find(L"search_key"));
    EXPECT_FALSE(route->OnKeyDown('A', 0));
    Send(L"local_plugin_opt", L"selectchanged");
    wnd->m_pm.SetFocus(Find(L"search_localplugin_key"));  // the filter box is not a search box
    ASSERT_EQ(wnd->m_pm.GetFocus(), Find(L"search_localplugin_key"));
    EXPECT_FALSE(route->OnKeyDown(VK_RETURN, 0));
    wnd->m_pm.SetFocus(nullptr);
    EXPECT_FALSE(route->OnKeyDown(VK_RETURN, 0));
    uitest::Pump(200);
    EXPECT_EQ(standin().Requests().size(), all);
}

// The other kinds of notification: sort selections, the search box emptied,
// row clicks, the game page's tabs and focus changes.
TEST_F(MainWndRoutes, SelectionsTextChangesRowClicksTabsAndFocusReachTheirOperations) {
    // A new sort order asks again with its index.
    struct Sort {
        const wchar_t* combo;
        std::string path;
    } sorts[] = {{L"game_download_sort", "/Box/Game/getGamesList"},
                 {L"plugin_download_sort", "/Box/Game/getGamesPluginsList"}};
    for (const Sort& s : sorts) {
        SCOPED_TRACE(platform::ToUtf8(s.combo));
        const size_t before = Count(s.path);
        wnd->FindAs<CComboUI>(s.combo)->SelectItem(2, false);
        Send(s.combo, L"itemselect");
        EXPECT_TRUE(Sent(s.path, before, {{"category_id", "3"}, {"sort_type", "2"}}));
        Settle();
    }

    // The search box emptied brings every category back; typing asks nothing.
    size_t before = Count("/Box/Game/getGamesCategory");
    Find(L"search_key")->SetText(L"星");
    Send(L"search_key", L"textchanged");
    uitest::Pump(200);
    EXPECT_EQ(Count("/Box/Game/getGamesCategory"), before);
    Find(L"search_key")->SetText(L"");
    Send(L"search_key", L"textchanged");
    EXPECT_TRUE(Sent("/Box/Game/getGamesCategory", before));
    wnd->modalPumpMs = 0;
    Settle();

    // A row click opens its pane and asks for its details.
    struct RowClick {
        std::function<CControlUI*()> row;
        std::string path;
    } clicks[] = {
        {[&] { return rows::FindByUserData(List(L"game_list"), L"13"); }, "/Box/Game/getGamesDetails"},
        {[&] { return List(L"plugin_list")->GetItemAt(1); }, "/Box/Game/getGamesPluginsDetails"},
    };
    for (const RowClick& c : clicks) {
        CControlUI* row = c.row();
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(platform::ToUtf8(row->GetName()));
        ASSERT_EQ(row->GetFixedHeight(), 64);
        before = Count(c.path);
        Send(row, L"itemclick");
        EXPECT_GT(row->GetFixedHeight(), 64);
        EXPECT_TRUE(Sent(c.path, before));
        Settle();
    }

    // The tabs of the game page: each shows its page with its own refresh
    // button and search box.
    struct Tab {
        const wchar_t* option;
        int page;
        const wchar_t* refresh;
        const wchar_t* search;
    } tabs[] = {{L"plugin_opt", 1, L"flush_plugin_btn", L"search_plugin_key"},
                {L"local_plugin_opt", 2, L"flush_localplugin_btn", L"search_localplugin_key"},
                {L"game_opt", 0, L"flush_game_btn", L"search_game_key"}};
    for (const Tab& t : tabs) {
        SCOPED_TRACE(platform::ToUtf8(t.option));
        Send(t.option, L"selectchanged");
        EXPECT_EQ(Page(L"game_child_page_tab"), t.page);
        for (const Tab& other : tabs) {
            EXPECT_EQ(Find(other.refresh)->IsOwnVisible(), &other == &t) << platform::ToUtf8(other.refresh);
            EXPECT_EQ(Find(other.search)->IsOwnVisible(), &other == &t) << platform::ToUtf8(other.search);
        }
    }
    Send(L"notice_opt", L"selectchanged");  // not a tab: nothing changes
    EXPECT_EQ(Page(L"game_child_page_tab"), 0);
    EXPECT_TRUE(Find(L"flush_game_btn")->IsOwnVisible());

    // A focus change closes a row menu unless it goes to the menu or its arrow.
    CControlUI* arrow = InRow(L"game_list", L"12", L"game_startexedrop_btn");
    Send(arrow);
    CControlUI* menu = Find(L"game_list_menu");
    for (CControlUI* keeps : {arrow, Find(L"open_insdir_gamelistmenu")}) {
        Send(keeps, L"setfocus");
        EXPECT_TRUE(menu->IsVisible()) << platform::ToUtf8(keeps->GetName());
    }
    Send(L"flush_game_btn", L"setfocus");
    EXPECT_FALSE(menu->IsVisible());
}
