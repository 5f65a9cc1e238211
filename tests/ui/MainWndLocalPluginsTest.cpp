// The local add-on page's own rules, on the real main window against the
// stand-in's catalogue of the retail game (ids 201 QueloraBar 1.9.9, 202
// DamageMeter 1.9, 203 GridFrames 1.2, 204 MapCoords 3.0, 205 BagSorter
// without a version, 207 RaidTools 4.2 on disk): the path check, what is
// remembered and when, answers that no longer fit the page, the filter, the
// row menu of a row that a refresh replaced, deleting checked rows on the
// game's own path, and the latest versions on the rows.
#include <filesystem>

#include "CatalogueTestSupport.h"
#include "install/LocalPluginScan.h"
#include "support/WowFolders.h"

namespace cataloguetest {
namespace {

namespace fs = std::filesystem;

class MainWndLocalPlugins : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (IsSkipped()) return;
        wow.emplace(tmp / "prefix");
        exe = platform::FromUtf8(wow->Retail());
        classic = platform::FromUtf8(wow->Classic());
        addOns = wow->RetailAddOns();
        // The catalogue asked afresh; "config.ini" (placed once per process)
        // holds nothing yet.
        g_Data.SetCachedResponse(L"", L"", "");
        const fs::path ini = platform::ToUtf8(g_Data.GetConfigIniPath());
        fs::create_directories(ini.parent_path());
        fs::remove(ini);
        OpenPage(L"2");
        SelectLocalTab();
    }

    void Click(const wchar_t* name) { wnd->m_pm.SendNotify(wnd->m_pm.FindControl(name), L"click"); }
    void Click(CControlUI* control) { wnd->m_pm.SendNotify(control, L"click"); }
    void SelectLocalTab() {
        auto* tab = wnd->FindAs<COptionUI>(L"local_plugin_opt");
        tab->Selected(true, false);
        wnd->m_pm.SendNotify(tab, L"selectchanged");
    }
    CControlUI* Edit() { return wnd->m_pm.FindControl(L"localplugin_gamepath_edit"); }
    // The page showing exe, listed through the list worker.
    void ListGame(const std::wstring& path) {
        Edit()->SetText(path);
        Click(L"flush_localplugin_btn");
        Settle();
    }
    int Rows() { return List(L"localplugin_list")->GetCount(); }
    std::vector<std::wstring> VisibleNames() {
        std::vector<std::wstring> names;
        for (int i = 0; i < Rows(); ++i)
            if (Row(L"localplugin_list", i)->IsVisible())
                names.push_back(Row(L"localplugin_list", i)->FindSubControl(L"localplugin_item_name")->GetText());
        return names;
    }
    CContainerUI* RowNamed(const std::wstring& name) {
        for (int i = 0; i < Rows(); ++i)
            if (Row(L"localplugin_list", i)->FindSubControl(L"localplugin_item_name")->GetText() == name)
                return Row(L"localplugin_list", i);
        return nullptr;
    }
    std::wstring Text(CContainerUI* row, const wchar_t* child) { return row->FindSubControl(child)->GetText(); }
    bool Shows(CContainerUI* row, const wchar_t* child) { return row->FindSubControl(child)->IsVisible(); }
    size_t CatalogueCalls() { return standin().RequestsTo("/Box/Game/getGamesLocalPlugins").size(); }
    size_t PathBoxes() {
        size_t n = 0;
        for (const auto& b : wnd->boxes) n += b.title == L"文件名错误" && b.text == L"请选择魔兽游戏可执行文件！";
        return n;
    }

    std::optional<testsupport::WowFolders> wow;
    std::wstring exe, classic;
    std::string addOns;
};

TEST_F(MainWndLocalPlugins, RowsShowTheInstalledVersionsAndOnlyAddOnsTheCatalogueKnows) {
    ListGame(exe);
    ASSERT_EQ(Rows(), 6);
    EXPECT_EQ(VisibleNames(), (std::vector<std::wstring>{L"QueloraBar", L"DamageMeter", L"GridFrames", L"MapCoords",
                                                          L"BagSorter", L"RaidTools"}));
    EXPECT_EQ(Text(RowNamed(L"DamageMeter"), L"localplugin_item_version"), L"1.9");
    EXPECT_EQ(Text(RowNamed(L"GridFrames"), L"localplugin_item_version"), L"1.2");
    EXPECT_EQ(Text(RowNamed(L"BagSorter"), L"localplugin_item_version"), L"未知版本");
    EXPECT_EQ(Text(RowNamed(L"MapCoords"), L"localplugin_item_adaptversion"), L"适配：10.2.0.52607");
    EXPECT_TRUE(Shows(RowNamed(L"MapCoords"), L"localplugin_item_checkupdate"));
    EXPECT_FALSE(Shows(RowNamed(L"MapCoords"), L"localplugin_item_install"));
    // A screen reader tells the row's check box by the add-on it picks.
    EXPECT_EQ(RowNamed(L"MapCoords")->FindSubControl(L"localplugin_item_check")->GetAccessibleName(), L"选中MapCoords");
    EXPECT_EQ(wnd->localPlugins.size(), 6u);
}

TEST_F(MainWndLocalPlugins, TheFoldersAreReadOnTheWorkerAndThePageOnlyShowsWhatItFound) {
    Edit()->SetText(exe);
    Click(L"flush_localplugin_btn");
    // The worker is done before the page hears of it, the main loop held: a
    // folder removed by then is listed as the worker read it.
    const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
    while (wnd->threads.RunningCount() != 0 && g_get_monotonic_time() < end) g_usleep(1000);
    ASSERT_EQ(wnd->threads.RunningCount(), 0u);
    fs::remove_all(addOns);
    Settle();
    ASSERT_EQ(Rows(), 6);
    EXPECT_EQ(Text(RowNamed(L"DamageMeter"), L"localplugin_item_version"), L"1.9");
}

TEST_F(MainWndLocalPlugins, TheRoutesCheckThePathAndOnlyAChoiceIsRemembered) {
    // Nothing shown: refresh and filter stop at the box.
    Click(L"flush_localplugin_btn");
    Click(L"search_localplugin_btn");
    Settle();
    EXPECT_EQ(PathBoxes(), 2u);
    EXPECT_EQ(CatalogueCalls(), 0u);

    // A refresh lists the shown game and remembers nothing.
    ListGame(exe);
    EXPECT_EQ(CatalogueCalls(), 1u);
    EXPECT_EQ(g_Data.GetLocalPluginGamePath(L"2"), L"");

    // The tab brings back what the page remembered, unless the page shows it.
    g_Data.SetLocalPluginGamePath(L"2", classic);
    SelectLocalTab();
    Settle();
    EXPECT_EQ(Edit()->GetText(), classic);
    EXPECT_EQ(CatalogueCalls(), 2u);
    SelectLocalTab();
    Settle();
    EXPECT_EQ(CatalogueCalls(), 2u);
    // A remembered path that is no game's any more is passed over silently.
    g_Data.SetLocalPluginGamePath(L"2", L"/nowhere/game.exe");
    Edit()->SetText(L"");
    const size_t boxes = wnd->boxes.size();
    SelectLocalTab();
    Settle();
    EXPECT_EQ(Edit()->GetText(), L"");
    EXPECT_EQ(wnd->boxes.size(), boxes);
}

TEST_F(MainWndLocalPlugins, AnAnswerForAnotherGameOrPageLeavesTheRowsAlone) {
    ListGame(exe);
    ASSERT_EQ(Rows(), 6);
    const std::string text = g_Data.GetCachedResponse(L"2", GetFileVersionString(exe));
    ASSERT_FALSE(text.empty());
    // What the list worker finds for a request.
    auto found = [&](const PluginEntry& request) {
        return Heap(install::ScanLocalPlugins(request, g_Data.ParsePluginText(text, request.plugin.category_id,
                                                                              request.game_version, request.game_path)));
    };
    // A slower answer for the classic game the user chose before.
    PluginEntry earlier;
    earlier.plugin.category_id = L"2";
    earlier.game_version = GetFileVersionString(classic);
    earlier.game_path = classic;
    wnd->OnLocalPluginCatalog(Heap(earlier), found(earlier));
    EXPECT_EQ(Rows(), 6);
    PluginEntry otherPage = earlier;
    otherPage.plugin.category_id = L"1";
    otherPage.game_path = exe;
    wnd->OnLocalPluginCatalog(Heap(otherPage), found(otherPage));
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(wnd->localPlugins.begin()->second.game_path, exe);
}

TEST_F(MainWndLocalPlugins, TheFilterHidesRowsByNameWithoutRegardToCase) {
    ListGame(exe);
    auto filter = [&](const wchar_t* text) {
        wnd->m_pm.FindControl(L"search_localplugin_key")->SetText(text);
        Click(L"search_localplugin_btn");
        return VisibleNames();
    };
    EXPECT_EQ(filter(L"bar"), (std::vector<std::wstring>{L"QueloraBar"}));
    EXPECT_EQ(filter(L"METER"), (std::vector<std::wstring>{L"DamageMeter"}));
    EXPECT_EQ(filter(L"o"), (std::vector<std::wstring>{L"QueloraBar", L"MapCoords", L"BagSorter", L"RaidTools"}));
    EXPECT_EQ(filter(L"").size(), 6u);
    EXPECT_EQ(Rows(), 6);
}

TEST_F(MainWndLocalPlugins, DeletingTakesTheFoldersOnTheGamesOwnPathAndAStaleMenuNothing) {
    ListGame(exe);
    // The menu of a row that a refresh replaced while the menu was open.
    Click(RowNamed(L"RaidTools")->FindSubControl(L"localplugin_unintall_btn"));
    EXPECT_TRUE(wnd->m_pm.FindControl(L"localplugin_list_menu")->IsVisible());
    wnd->FillLocalPluginList();
    Click(L"uninstall_localpluginlistmenu");
    EXPECT_FALSE(wnd->m_pm.FindControl(L"localplugin_list_menu")->IsVisible());
    EXPECT_TRUE(fs::exists(addOns + "/RaidTools"));
    EXPECT_EQ(Rows(), 6);

    // Nothing checked: nothing goes.
    Click(L"local_plugin_delete_sel_btn");
    EXPECT_EQ(Rows(), 6);
    // Two checked rows go with their folders, whose names differ in case
    // from the catalogue's, below a path with capitals.
    for (const wchar_t* name : {L"DamageMeter", L"GridFrames"})
        dynamic_cast<COptionUI*>(RowNamed(name)->FindSubControl(L"localplugin_item_check"))->Selected(true, false);
    Click(L"local_plugin_delete_sel_btn");
    EXPECT_EQ(VisibleNames(), (std::vector<std::wstring>{L"QueloraBar", L"MapCoords", L"BagSorter", L"RaidTools"}));
    // The rows go at once, the folders on a worker.
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return !fs::exists(addOns + "/damagemeter") && !fs::exists(addOns + "/GRIDFRAMES"); }, 60000));
    // The menu's "删除插件" on the row it was opened for.
    Click(RowNamed(L"RaidTools")->FindSubControl(L"localplugin_unintall_btn"));
    Click(L"uninstall_localpluginlistmenu");
    EXPECT_EQ(Rows(), 3);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !fs::exists(addOns + "/RaidTools"); }, 60000));
    for (const char* kept : {"QueloraBar", "MapCoords", "bagsorter", "QuestHelper", "Unlisted"})
        EXPECT_TRUE(fs::exists(addOns + "/" + kept)) << kept;
    EXPECT_EQ(Rows(), 3);
}

TEST_F(MainWndLocalPlugins, TheLatestVersionTurnsTheCheckIntoAnUpdateOnlyWhenNewer) {
    ListGame(exe);
    struct Case {
        const wchar_t* row;
        const wchar_t* latest;
        bool newer;
    };
    const Case cases[] = {
        {L"QueloraBar", L"2.0", true},    // 1.9.9
        {L"DamageMeter", L"1.10", true},  // 1.9: pieces compare as numbers
        {L"GridFrames", L"1.1.9", false}, // 1.2
        {L"MapCoords", L"3.0", false},    // equal
        {L"BagSorter", L"0", false},      // unknown counts as 0
        {L"RaidTools", L"4.10", true},    // 4.2
    };
    for (const Case& c : cases) {
        CContainerUI* row = RowNamed(c.row);
        PluginEntry latest = wnd->localPlugins.at(row->GetUserData());
        latest.plugin.version = c.latest;
        wnd->OnLocalPluginLatest(Own(latest), std::wstring(row->GetUserData()));
        EXPECT_EQ(Text(row, L"localplugin_item_versionlastes"), c.latest) << c.row;
        EXPECT_EQ(Shows(row, L"localplugin_item_install"), c.newer) << c.row;
        EXPECT_EQ(Shows(row, L"localplugin_item_checkupdate"), !c.newer) << c.row;
    }
}

TEST_F(MainWndLocalPlugins, InstallPostsShowOnTheirRowAndThoseOfADeletedRowOnNone) {
    ListGame(exe);
    CContainerUI* meter = RowNamed(L"DamageMeter");
    PluginEntry entry = wnd->localPlugins.at(meter->GetUserData());
    DownloadProgress record;
    record.kind = 4;
    record.key = meter->GetUserData();
    record.total = 1000;
    record.now = 500;
    wnd->OnLocalPluginDownloadProgress(Own(record), 3000);
    EXPECT_EQ(Text(meter, L"localplugin_item_tipinfo"), L"下载中 2.93 M/S");
    EXPECT_TRUE(Shows(meter, L"localplugin_item_progressbk"));
    EXPECT_EQ(FloatPos(meter->FindSubControl(L"localplugin_item_progressbk")).right, 420);
    wnd->OnLocalPluginWaitUnzip(Own(entry));
    EXPECT_EQ(Text(meter, L"localplugin_item_tipinfo"), L"等待解压");
    EXPECT_FALSE(Shows(meter, L"localplugin_item_progressbk"));
    wnd->OnLocalPluginInstalled(Own(entry));
    EXPECT_EQ(Text(meter, L"localplugin_item_tipinfo"), L"安装成功");
    EXPECT_EQ(Text(meter, L"localplugin_item_version"), L"1.10");

    // The row deleted: its posts change no other row.
    CContainerUI* bar = RowNamed(L"QueloraBar");
    const PluginEntry barEntry = wnd->localPlugins.at(bar->GetUserData());
    record.key = bar->GetUserData();
    Click(bar->FindSubControl(L"localplugin_unintall_btn"));
    Click(L"uninstall_localpluginlistmenu");
    ASSERT_EQ(RowNamed(L"QueloraBar"), nullptr);
    wnd->OnLocalPluginDownloadProgress(Own(record), 10);
    wnd->OnLocalPluginInstalled(Own(barEntry));
    for (int i = 0; i < Rows(); ++i) {
        CContainerUI* row = Row(L"localplugin_list", i);
        if (row != meter) {
            EXPECT_EQ(Text(row, L"localplugin_item_tipinfo"), L"");
        }
    }
}

TEST_F(MainWndLocalPlugins, TheTabBackToAGameItShowsAlreadyKeepsItsRowsAsTheyAre) {
    g_Data.SetLocalPluginGamePath(L"2", exe);
    SelectLocalTab();  // shows the remembered game and lists it
    Settle();
    ASSERT_EQ(Edit()->GetText(), exe);
    ASSERT_EQ(Rows(), 6);
    // The user works on the rows, looks at the games tab and comes back.
    CContainerUI* first = Row(L"localplugin_list", 0);
    auto* check = dynamic_cast<COptionUI*>(first->FindSubControl(L"localplugin_item_check"));
    check->Selected(true, false);
    wnd->m_pm.FindControl(L"search_localplugin_key")->SetText(L"bar");
    Click(L"search_localplugin_btn");
    auto* games = wnd->FindAs<COptionUI>(L"game_opt");
    games->Selected(true, false);
    wnd->m_pm.SendNotify(games, L"selectchanged");
    const size_t asked = CatalogueCalls();
    SelectLocalTab();
    Settle();
    ASSERT_EQ(Row(L"localplugin_list", 0), first) << "the list was not built again";
    EXPECT_EQ(CatalogueCalls(), asked) << "nor asked for again";
    EXPECT_TRUE(check->IsSelected());
    EXPECT_EQ(VisibleNames(), (std::vector<std::wstring>{L"QueloraBar"}));
}

TEST_F(MainWndLocalPlugins, CheckAllChecksAndUnchecksEveryRowAsTheOptionShows) {
    ListGame(exe);
    wnd->m_pm.UpdateLayout();
    auto* all = wnd->FindAs<COptionUI>(L"local_plugin_checkall_btn");
    ASSERT_TRUE(all->IsVisible());
    auto checked = [&] {
        int n = 0;
        for (int i = 0; i < Rows(); ++i)
            n += dynamic_cast<COptionUI*>(Row(L"localplugin_list", i)->FindSubControl(L"localplugin_item_check"))
                     ->IsSelected();
        return n;
    };
    // One row checked by hand first: the option decides for all of them.
    dynamic_cast<COptionUI*>(Row(L"localplugin_list", 2)->FindSubControl(L"localplugin_item_check"))
        ->Selected(true, false);
    for (bool expected : {true, false, true}) {
        wnd->m_pm.Click(uitest::Center(all));
        EXPECT_EQ(all->IsSelected(), expected);
        // The rows follow once the queued call has run.
        EXPECT_TRUE(uitest::PumpUntil([&] { return checked() == (expected ? Rows() : 0); })) << checked();
    }
}

TEST_F(MainWndLocalPlugins, TheRowAndPageButtonsReachTheQueues) {
    wnd->localQueues.Start();  // as the window's start does
    ListGame(exe);
    // "检查更新" brings the catalogue's version to its row, which stays where it is.
    CContainerUI* coords = RowNamed(L"MapCoords");
    const int at = List(L"localplugin_list")->GetItemIndex(coords);
    ASSERT_GT(at, 0);
    Click(coords->FindSubControl(L"localplugin_item_checkupdate"));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Text(coords, L"localplugin_item_versionlastes").empty(); }, 60000));
    EXPECT_EQ(Text(coords, L"localplugin_item_versionlastes"), L"3.0");
    EXPECT_EQ(List(L"localplugin_list")->GetItemIndex(coords), at);

    // "检查全部": every row hears its latest version.
    Click(L"check_all_btn");
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return !Text(RowNamed(L"QueloraBar"), L"localplugin_item_versionlastes").empty(); }, 60000));
    EXPECT_TRUE(Shows(RowNamed(L"QueloraBar"), L"localplugin_item_install"));

    // "更新插件" moves its row to the top.
    CContainerUI* raid = RowNamed(L"RaidTools");
    ASSERT_GT(List(L"localplugin_list")->GetItemIndex(raid), 0);
    Click(raid->FindSubControl(L"localplugin_item_install"));
    EXPECT_EQ(List(L"localplugin_list")->GetItemIndex(raid), 0);

    // "重装插件" of the row menu moves its row to the top too.
    CContainerUI* bags = RowNamed(L"BagSorter");
    Click(bags->FindSubControl(L"localplugin_unintall_btn"));
    CControlUI* menu = wnd->m_pm.FindControl(L"localplugin_list_menu");
    ASSERT_TRUE(menu->IsVisible());
    // The focus on the menu or its button keeps it; elsewhere it closes.
    wnd->m_pm.SendNotify(bags->FindSubControl(L"localplugin_unintall_btn"), L"setfocus");
    wnd->m_pm.SendNotify(wnd->m_pm.FindControl(L"reinstall_localpluginlistmenu"), L"setfocus");
    EXPECT_TRUE(menu->IsVisible());
    Click(L"reinstall_localpluginlistmenu");
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(List(L"localplugin_list")->GetItemIndex(bags), 0);
    Click(bags->FindSubControl(L"localplugin_unintall_btn"));
    wnd->m_pm.SendNotify(wnd->m_pm.FindControl(L"flush_localplugin_btn"), L"setfocus");
    EXPECT_FALSE(menu->IsVisible());

    // A row click opens its pane and asks for the add-on's details.
    const size_t details = standin().RequestsTo("/Box/Game/getGamesPluginsDetails").size();
    CContainerUI* grid = RowNamed(L"GridFrames");
    ASSERT_EQ(grid->GetFixedHeight(), 78);
    wnd->m_pm.SendNotify(grid, L"itemclick");
    EXPECT_GT(grid->GetFixedHeight(), 78);
    EXPECT_TRUE(uitest::PumpUntil(
        [&] { return standin().RequestsTo("/Box/Game/getGamesPluginsDetails").size() > details; }, 60000));

    // "全部更新": the add-ons behind the catalogue wait for their update.
    Click(L"plugin_all_update_btn");
    EXPECT_EQ(Text(RowNamed(L"QueloraBar"), L"localplugin_item_tipinfo"), L"等待更新");
    EXPECT_NE(Text(RowNamed(L"MapCoords"), L"localplugin_item_tipinfo"), L"等待更新");
}

// By keyboard alone, in the real window: with the list focused, Space ticks
// the selected row's check box and Enter presses its "检查更新"; the menu key
// opens the row's menu on its first entry, Down goes to the next, Escape
// closes it and gives the keys back to the list; Shift+F10 opens it again,
// and Enter on "删除插件" deletes that row's add-on.
TEST_F(MainWndLocalPlugins, TheKeyboardWorksARowItsCheckBoxAndItsMenu) {
    wnd->localQueues.Start();
    // Shown first: the window's first showing opens its home page.
    wnd->ShowWindow(true);
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(wnd->GetHWND()); }));
    OpenPage(L"2");
    SelectLocalTab();
    ListGame(exe);
    CPaintManagerUI& pm = wnd->m_pm;
    auto* list = wnd->FindAs<CListUI>(L"localplugin_list");
    CControlUI* menu = pm.FindControl(L"localplugin_list_menu");
    const auto press = [&](unsigned keyval, unsigned state = 0) {
        uitest::SendKey(wnd->GetHWND(), keyval, state);
        uitest::Pump(10);
    };
    const auto focused = [&] { return pm.GetFocus() ? pm.GetFocus()->GetName() : L"(none)"; };

    CContainerUI* coords = RowNamed(L"MapCoords");
    list->SelectItem(list->GetItemIndex(coords));
    pm.SetKeyboardFocus(list);
    press(GDK_KEY_space);
    EXPECT_TRUE(static_cast<COptionUI*>(coords->FindSubControl(L"localplugin_item_check"))->IsSelected());
    press(GDK_KEY_Return);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Text(coords, L"localplugin_item_versionlastes").empty(); }, 60000));

    CContainerUI* raid = RowNamed(L"RaidTools");
    list->SelectItem(list->GetItemIndex(raid));
    press(GDK_KEY_Menu);
    ASSERT_TRUE(menu->IsVisible());
    EXPECT_EQ(focused(), L"reinstall_localpluginlistmenu");
    press(GDK_KEY_Down);
    EXPECT_EQ(focused(), L"uninstall_localpluginlistmenu");
    press(GDK_KEY_Escape);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(focused(), L"localplugin_list");
    EXPECT_TRUE(fs::exists(addOns + "/RaidTools"));

    press(GDK_KEY_F10, GDK_SHIFT_MASK);
    ASSERT_TRUE(menu->IsVisible());
    EXPECT_EQ(focused(), L"reinstall_localpluginlistmenu");
    press(GDK_KEY_Down);
    press(GDK_KEY_Return);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(RowNamed(L"RaidTools"), nullptr);
    EXPECT_EQ(focused(), L"localplugin_list") << "the keys stay in the list";
    EXPECT_TRUE(pm.IsFocusRingShown());
    EXPECT_TRUE(uitest::PumpUntil([&] { return !fs::exists(addOns + "/RaidTools"); }, 60000));
}

// Answers the executable's file chooser over owner once it shows: with the
// path (once the chooser has selected it in its folder), or cancelled.
void AcceptOnceSelected(GtkWidget* chooser, const std::wstring& path) {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool ready = name && platform::FromUtf8(name) == path;
    g_free(name);
    if (ready) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    else uitest::Later(20, [=] { AcceptOnceSelected(chooser, path); });
}

void AnswerChooser(GtkWidget* owner, const std::optional<std::wstring>& path) {
    GtkWidget* chooser = uitest::FindShownWindow(owner, "请选择魔兽世界的可执行程序");
    if (!chooser) return uitest::Later(20, [=] { AnswerChooser(owner, path); });
    if (!path) return gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), platform::ToUtf8(*path).c_str());
    AcceptOnceSelected(chooser, *path);
}

// The chooser's executable is listed and remembered for the page; a
// cancelled chooser changes nothing.
TEST_F(MainWndLocalPlugins, TheChoosersExecutableIsListedAndRememberedForThePage) {
    GtkWidget* main = wnd->GetHWND();
    auto answer = [main](std::optional<std::wstring> path) { uitest::Later(20, [=] { AnswerChooser(main, path); }); };

    answer(std::nullopt);
    Click(L"localplugin_choose_game_btn");
    Settle();
    EXPECT_EQ(Edit()->GetText(), L"");
    EXPECT_EQ(CatalogueCalls(), 0u);
    EXPECT_EQ(PathBoxes(), 0u) << "a cancel is no wrong path";

    answer(exe);
    Click(L"localplugin_choose_game_btn");
    Settle();
    EXPECT_EQ(Edit()->GetText(), exe);
    EXPECT_EQ(CatalogueCalls(), 1u);
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(g_Data.GetLocalPluginGamePath(L"2"), exe);
}

// Only the local add-on tab brings back the page's remembered game.
TEST_F(MainWndLocalPlugins, OnlyTheLocalTabRestoresTheRememberedGame) {
    g_Data.SetLocalPluginGamePath(L"2", exe);
    for (const wchar_t* option : {L"game_opt", L"plugin_opt"}) {
        SCOPED_TRACE(platform::ToUtf8(option));
        Edit()->SetText(L"");
        auto* tab = wnd->FindAs<COptionUI>(option);
        tab->Selected(true, false);
        wnd->m_pm.SendNotify(tab, L"selectchanged");
        Settle();
        EXPECT_EQ(Edit()->GetText(), L"");
        EXPECT_EQ(CatalogueCalls(), 0u);
    }
    SelectLocalTab();
    Settle();
    EXPECT_EQ(Edit()->GetText(), exe);
    EXPECT_EQ(CatalogueCalls(), 1u);
}

// A local row's pane is shallower than the catalogue's: 8 more when open,
// 120 over its closed height once its pictures are in.
TEST_F(MainWndLocalPlugins, ALocalRowsPaneOpensByEightAndTakesItsPicturesAtOneHundredTwenty) {
    ListGame(exe);
    CContainerUI* grid = RowNamed(L"GridFrames");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetFixedHeight(), 78);
    wnd->m_pm.SendNotify(grid, L"itemclick");
    EXPECT_EQ(grid->GetFixedHeight(), 78 + 8);
    // The service's details and their pictures come.
    ASSERT_TRUE(uitest::PumpUntil([&] { return grid->GetFixedHeight() != 78 + 8; }, 60000));
    EXPECT_EQ(grid->GetFixedHeight(), 78 + 120);
}

} // namespace
} // namespace cataloguetest
