// Long game and add-on lists: the rows out of view get their controls only
// when something needs them, and then look as they would have had they been
// made with the list: closed by the first row's opening, with the icons that
// arrived meanwhile, found by name and by index.
#include "ui/CatalogueTestSupport.h"
#include "ui/ListRows.h"
#include "ui/UiTestSupport.h"

using namespace cataloguetest;

namespace {

constexpr int kRows = 300;

class MainWndLongLists : public CatalogueTest {
protected:
    // kRows items whose details wrap onto two lines.
    static Json::Value Items(const char* idKey) {
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < kRows; ++i) {
            Json::Value item;
            item[idKey] = std::to_string(1000 + i);
            item["name"] = "条目 " + std::to_string(i);
            item["detail"] = "一段相当长的介绍文字，长到需要在列表里折成两行才能放下它的全部内容。";
            item["size"] = "104857600";
            item["install_type"] = i % 2 ? "2" : "1";
            item["file_url_type"] = "0";
            items.append(item);
        }
        return items;
    }
    int BuiltRows(const wchar_t* list) {
        int built = 0;
        for (int i = 0; i < List(list)->GetCount(); ++i) built += List(list)->GetItemAt(i)->HasPendingChildren() ? 0 : 1;
        return built;
    }
};

} // namespace

TEST_F(MainWndLongLists, GameRowsOutOfViewAreMadeClosedWithTheirIcons) {
    OpenPage(L"11");
    wnd->OnGameListLoaded(Heap(GameListQuery{0, Category(L"11"), L"", L"", L""}), GameAnswer(Items("game_id")));
    wnd->m_pm.UpdateLayout();
    ASSERT_EQ(List(L"game_list")->GetCount(), kRows);
    EXPECT_LT(BuiltRows(L"game_list"), 12) << "the rows in view only";

    // An icon for a row not made yet: it shows once the row is made.
    auto items = wnd->gamePages.back().items;
    wnd->OnGameIconsCached(Pictures<GameInfo>(items, L"/cache/far.png"), 250);
    EXPECT_TRUE(Row(L"game_list", 250)->HasPendingChildren());

    // Found by name: made as the list would have made it, then closed as the
    // first row's opening closed every other row.
    CContainerUI* row = Row(L"game_list", 250);
    CControlUI* detail = wnd->m_pm.FindSubControlByName(row, L"game_detail_label");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->GetFixedHeight(), 16);
    EXPECT_EQ(row->GetFixedHeight(), 64);
    EXPECT_EQ(row->GetItemAt(0)->GetBkImage(), L"/cache/far.png");
    EXPECT_EQ(ChildNames(row)[9], L"game_unintall_btn");  // an even row installs by its own setup
    EXPECT_FALSE(row->FindSubControl(L"game_version_label")->IsOwnVisible());
    EXPECT_EQ(row->GetItemAt(6)->GetText(), L"下载");

    // Opening it closes the first; scrolled to, it is laid out in view.
    wnd->ShowGameDetails(row);
    EXPECT_EQ(Row(L"game_list", 0)->GetFixedHeight(), 64);
    EXPECT_GT(row->GetFixedHeight(), 64);
    EXPECT_TRUE(row->FindSubControl(L"game_version_label")->IsOwnVisible());
    static_cast<CListUI*>(List(L"game_list"))->EnsureVisible(250);
    wnd->m_pm.UpdateLayout();
    const UiRect view = List(L"game_list")->GetPos();
    EXPECT_GE(row->GetItemAt(6)->GetPos().top, view.top);
    EXPECT_LE(row->GetItemAt(6)->GetPos().bottom, view.bottom);
    EXPECT_TRUE(wnd->m_pm.SaveToPng(uitest::ScreenshotPath("long-game-list-row-250")));
}

TEST_F(MainWndLongLists, AddOnRowsAnswerLookupsOfEveryRow) {
    OpenPage(L"11");
    if (auto* tab = wnd->FindAs<CTabLayoutUI>(L"game_child_page_tab")) tab->SelectItem(1);
    wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"11", L"", L"", L""}), PluginAnswer(Items("plugins_id"), L"11"));
    wnd->m_pm.UpdateLayout();
    ASSERT_EQ(List(L"plugin_list")->GetCount(), kRows);
    EXPECT_LT(BuiltRows(L"plugin_list"), 12);

    // What the download side asks of any row: its cancel button by name.
    int cancels = 0;
    for (int i = 0; i < kRows; ++i)
        cancels += wnd->m_pm.FindSubControlByName(Row(L"plugin_list", i), L"plugin_canceldownload_btn") ? 1 : 0;
    EXPECT_EQ(cancels, kRows);
    CContainerUI* last = Row(L"plugin_list", kRows - 1);
    EXPECT_EQ(ChildNames(last)[11], L"plugin_startexe_btn");
    EXPECT_EQ(last->FindSubControl(L"plugin_detail_label")->GetFixedHeight(), 16);
    EXPECT_FALSE(last->FindSubControl(L"plugin_updata_label")->IsOwnVisible());
}

// Scrolled to the end and back, the rows far from the view were made anew
// and the page looks as it did: their icons, the first row opened, a far
// row's state that changed while it was out of view.
TEST_F(MainWndLongLists, GameRowsScrolledAwayComeBackAsTheyWere) {
    OpenPage(L"11");
    wnd->OnGameListLoaded(Heap(GameListQuery{0, Category(L"11"), L"", L"", L""}), GameAnswer(Items("game_id")));
    auto items = wnd->gamePages.back().items;
    for (int i = 0; i < 8; ++i) wnd->OnGameIconsCached(Pictures<GameInfo>(items, L"/cache/near.png"), i);
    wnd->m_pm.UpdateLayout();
    cairo_surface_t* before = wnd->m_pm.RenderToSurface();

    auto* list = static_cast<CListUI*>(List(L"game_list"));
    auto* far = dynamic_cast<CContainerUI*>(rows::FindByUserData(list, L"1290"));
    ASSERT_NE(far, nullptr);
    far->GetItemAt(5)->SetText(L"已下载50.0%");
    for (int y = 0; y <= list->GetScrollRange().cy; y += 200) {
        list->SetScrollPos(UiSize{0, y});
        wnd->m_pm.UpdateLayout();
    }
    EXPECT_TRUE(Row(L"game_list", 3)->HasPendingChildren()) << "far from the view: its controls dropped";
    EXPECT_FALSE(Row(L"game_list", 0)->HasPendingChildren()) << "opened: kept";
    EXPECT_LT(BuiltRows(L"game_list"), 40);
    list->SetScrollPos(UiSize{0, 0});
    wnd->m_pm.UpdateLayout();
    cairo_surface_t* after = wnd->m_pm.RenderToSurface();

    EXPECT_EQ(far->GetItemAt(5)->GetText(), L"已下载50.0%");
    EXPECT_EQ(Row(L"game_list", 3)->GetItemAt(0)->GetBkImage(), L"/cache/near.png");
    const int stride = cairo_image_surface_get_stride(before);
    const int height = cairo_image_surface_get_height(before);
    ASSERT_EQ(stride, cairo_image_surface_get_stride(after));
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(before)), stride * height) ==
                std::string(reinterpret_cast<char*>(cairo_image_surface_get_data(after)), stride * height))
        << "the page as it was before the scroll";
    cairo_surface_write_to_png(after, uitest::ScreenshotPath("long-game-list-scrolled-back").c_str());
    cairo_surface_destroy(before);
    cairo_surface_destroy(after);
}
