// Opening a game page: the requests it sends for its lists, the boxes an
// empty list may show, and its slide, logo and background, which come from a
// picture worker while the page is already usable.
#include <map>

#include "core/Md5.h"
#include "support/Standin.h"
#include "ui/CatalogueTestSupport.h"
#include "ui/ListRows.h"

using namespace cataloguetest;

namespace {

using testsupport::Generated;

// The digest of bytes, which names a picture.
std::string Digest(const std::string& bytes) { return CMd5A().HashString(bytes); }

class MainWndGamePage : public CatalogueTest {
protected:
    static std::string GenPath(size_t size) {
        return "/gen/" + std::to_string(size) + "/" + Digest(Generated(size)) + ".png";
    }
    // The list requests of a category the stand-in has seen.
    size_t Asked(const char* path, const std::string& categoryId) {
        size_t n = 0;
        for (const auto& r : standin().RequestsTo(path))
            for (const auto& field : r["fields"])
                n += field[0].asString() == "category_id" && field[1].asString() == categoryId;
        return n;
    }
    size_t GameLists(const std::string& id) { return Asked("/Box/Game/getGamesList", id); }
    size_t PluginLists(const std::string& id) { return Asked("/Box/Game/getGamesPluginsList", id); }
    size_t NoResultBoxes() {
        return Titles({L"游戏获取失败", L"插件获取失败", L"插件搜索失败"}).size();
    }
    std::wstring Picture(const wchar_t* control) { return wnd->m_pm.FindControl(control)->GetBkImage(); }
    static std::wstring Shows(const std::wstring& file) { return rows::ImageOfFile(file); }
};

} // namespace

TEST_F(MainWndGamePage, APageOpenedAfterANewOrderAsksOnceForEachListAndShowsNoBox) {
    OpenPage(L"1");
    // The user sorts both lists of the first game.
    wnd->FindAs<CComboUI>(L"game_download_sort")->SelectItem(1, true);
    wnd->FindAs<CComboUI>(L"plugin_download_sort")->SelectItem(2, true);
    Settle();
    ASSERT_EQ(GameLists("1"), 2u);

    // A game with neither games nor add-ons, opened from the library.
    OpenPage(L"9");
    EXPECT_EQ(GameLists("9"), 1u);
    EXPECT_EQ(PluginLists("9"), 1u);
    EXPECT_EQ(NoResultBoxes(), 0u);
    EXPECT_EQ(wnd->FindAs<CComboUI>(L"game_download_sort")->GetCurSel(), 0);
    EXPECT_EQ(wnd->FindAs<CComboUI>(L"plugin_download_sort")->GetCurSel(), 0);
}

TEST_F(MainWndGamePage, OneOfTheUsersGamesWithoutGamesSaysSoOnce) {
    wnd->OnOwnerGamesLoaded(Text(Parse(R"([{"category_id":"9","name":"暗影猎手","server":"亚服"}])")), 0);
    Settle();
    CControlUI* mine = List(L"mygamelist_expand")->GetItemAt(0);
    ASSERT_EQ(mine->GetName(), L"mygamelist_btn");
    wnd->OpenOwnerGamePage(mine);
    Settle();
    EXPECT_EQ(GameLists("9"), 1u);
    EXPECT_EQ(PluginLists("9"), 1u);
    // The page's own add-on request is the program's: no box for it.
    ASSERT_EQ(NoResultBoxes(), 1u);
    EXPECT_EQ(wnd->boxes.back().title, L"游戏获取失败");
    EXPECT_EQ(wnd->boxes.back().text, L"抱歉，暂时没有要搜的游戏！");
}

TEST_F(MainWndGamePage, PicturesComeFromAWorkerAndOneThatFailedIsNotAskedForAgain) {
    // A slide the service sends slowly, a logo it does not have, and no
    // background picture at all.
    Json::Value slow(Json::objectValue);
    slow["rate"] = 16000;
    slow["count"] = -1;
    standin().InjectFault(GenPath(8000), "slow", slow);
    const std::string missing = "/files/pictures/" + Digest("no such picture") + ".png";
    CategoryInfo page = Category(L"1");
    page.slide_url = standin().Url(GenPath(8000));
    page.slide_target_url = standin().Url("/pages/slide");
    page.logo = standin().Url(missing);
    const std::wstring slideFile = g_AppPath + L"cache/" + platform::FromUtf8(Digest(Generated(8000))) + L".png";

    // The page is there at once, with its own defaults.
    wnd->OnOpenCategory(Heap(GameListQuery{0, page, L"", L"", L""}), 0);
    EXPECT_EQ(Picture(L"game_ads_btn"), Shows(CData::DefaultCategorySlideImage()));
    EXPECT_EQ(wnd->m_pm.FindControl(L"game_ads_btn")->GetUserData(), platform::FromUtf8(page.slide_target_url));
    EXPECT_EQ(Picture(L"game_pic"), Shows(CData::DefaultCategoryIconImage()));
    EXPECT_EQ(Picture(L"root"), Shows(CData::DefaultCategoryBgImage()));
    // The slide follows once fetched.
    Settle();
    EXPECT_EQ(Picture(L"game_ads_btn"), Shows(slideFile));
    cairo_surface_t* shot = wnd->m_pm.RenderToSurface();
    cairo_surface_write_to_png(shot, uitest::ScreenshotPath("game-page-pictures").c_str());
    cairo_surface_destroy(shot);
    EXPECT_EQ(Picture(L"game_pic"), Shows(CData::DefaultCategoryIconImage()));
    EXPECT_EQ(standin().RequestsTo(missing).size(), 1u);

    // Opened again: the slide is at hand, and the logo is not asked for again.
    OpenPage(L"2");
    wnd->OnOpenCategory(Heap(GameListQuery{0, page, L"", L"", L""}), 0);
    Settle();
    EXPECT_EQ(Picture(L"game_ads_btn"), Shows(slideFile));
    EXPECT_EQ(standin().RequestsTo(missing).size(), 1u);
    EXPECT_EQ(standin().RequestsTo(GenPath(8000)).size(), 1u);
}

TEST_F(MainWndGamePage, PicturesOfAPageTheUserLeftStayOffTheOpenPage) {
    Json::Value slow(Json::objectValue);
    slow["rate"] = 16000;
    slow["count"] = -1;
    standin().InjectFault(GenPath(8000), "slow", slow);
    CategoryInfo left = Category(L"1");
    left.bg_img = standin().Url(GenPath(8000));
    wnd->OnOpenCategory(Heap(GameListQuery{0, left, L"", L"", L""}), 0);
    // Another page opened before the first one's background arrived.
    wnd->OnOpenCategory(Heap(GameListQuery{0, Category(L"9"), L"", L"", L""}), 0);
    Settle();
    EXPECT_EQ(standin().RequestsTo(GenPath(8000)).size(), 1u);
    EXPECT_EQ(Picture(L"root"), Shows(CData::DefaultCategoryBgImage()));
}
