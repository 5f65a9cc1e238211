// What a login fills in and what turns by itself: the home lists of a login,
// the service advert of the home page from the first slide, the game page's
// banner that turns every tick but holds under the pointer in the active
// window, and the user's games in the sidebars (their icons, and a game that
// is already there never sent again).
#include "RoutesTestSupport.h"

using namespace routestest;
using cataloguetest::Heap;
using cataloguetest::Text;

namespace {

class MainWndBanners : public RoutesTest {
protected:
    bool Shown(const wchar_t* name) { return Find(name)->IsVisible(); }
    // A picture file of the cache, as the picture workers leave one.
    std::wstring Picture(const std::string& name) {
        const std::string path = tmp / ("prog/cache/" + name);
        std::filesystem::create_directories(tmp / "prog/cache");
        GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32);
        gdk_pixbuf_fill(pixels, 0x884422ff);
        gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixels);
        return platform::FromUtf8(path);
    }
    static std::unique_ptr<SlidePair> Slides(std::vector<SlideInfo> list, intptr_t value = 0) {
        auto slides = std::make_shared<const std::deque<SlideInfo>>(list.begin(), list.end());
        return Heap(SlidePair{slides, value});
    }
    // The pointer at a point of the screen.
    static void PointerAt(int x, int y) {
        gdk_device_warp(uitest::Pointer(), gdk_screen_get_default(), x, y);
        uitest::Pump(20);
    }
    void PointerOnBanner() {
        wnd->m_pm.UpdateLayout();
        const UiPoint c = uitest::Center(Find(L"game_ads_btn"));
        const UiRect w = wnd->GetWindowRect();
        PointerAt(w.left + c.x, w.top + c.y);
    }
    void Tick(unsigned id = 4200) { Send(L"game_ads_btn", L"timer", id); }
    std::wstring Banner() { return Find(L"game_ads_btn")->GetBkImage(); }
    std::wstring BannerLink() { return Find(L"game_ads_btn")->GetUserData(); }
};

} // namespace

TEST_F(MainWndBanners, ALoginAsksForItsListsAtOnceAndHandlesTheCategoriesAfterTheSlides) {
    SignIn();
    wnd->modalPumpMs = 0;
    // The slides' answer comes last: the categories' is there long before.
    standin().InjectFault("/Box/Slide/getSlides", "hold");
    wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0);  // as the login window posts it
    for (const char* path : {"/Box/Slide/getSlides", "/Box/Game/ownerGamesCategory", "/Box/Game/getSoftwaresList",
                             "/Box/Game/getGamesCategory", "/Box/Game/getGamesCategoryLabels"})
        EXPECT_TRUE(Sent(path, 0)) << path;
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->HeldCategoryAnswers() == 1; }, 60000));
    EXPECT_EQ(List(L"all_game_tilelayout")->GetCount(), 0) << "the categories wait for the slides";

    standin().Release("/Box/Slide/getSlides");
    ASSERT_TRUE(uitest::PumpUntil([&] { return List(L"all_game_tilelayout")->GetCount() > 0; }, 60000));
    // The advert came first: the label view shows it with the categories.
    EXPECT_TRUE(g_Data.HasServiceAds());
    EXPECT_TRUE(Shown(L"mysvr_ads_btn"));
    EXPECT_FALSE(Find(L"mysvr_btn")->GetUserData().empty());
    EXPECT_EQ(wnd->HeldCategoryAnswers(), 0u);
    Settle();
    EXPECT_GT(List(L"jiasuqi_list")->GetCount(), 0);
    EXPECT_EQ(Count("/Box/Game/getGamesCategory"), 1u) << "asked for once";
    EXPECT_FALSE(List(L"all_game_lable")->GetCount() == 0);
}

TEST_F(MainWndBanners, ALoginWithEveryTilePictureCachedShowsNoWaitWindow) {
    SignIn();
    wnd->modalPumpMs = 0;
    wnd->homepageStyle = 1;  // the tiles on show
    auto allCached = [&] {
        auto* tiles = List(L"all_game_tilelayout");
        for (int i = 0; i < tiles->GetCount(); ++i) {
            auto* tile = dynamic_cast<CContainerUI*>(tiles->GetItemAt(i));
            if (!tile || tile->GetItemAt(0)->GetBkImage().find(L"/cache/") == std::wstring::npos) return false;
        }
        return tiles->GetCount() > 0;
    };
    // The first login fills the cache (whether its check outlasted what had
    // come already, and so showed the wait, depends on the machine).
    wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return allCached() && !wnd->IsTileQueryBusy(); }, 60000));
    Settle();
    wnd->tileWaits = 0;

    // A later login finds every picture in the cache: no wait window at all.
    const auto first = wnd->tilePages.back().items;
    wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0);
    ASSERT_TRUE(Sent("/Box/Game/getGamesCategory", 1));
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return wnd->tilePages.back().items != first && !wnd->IsTileQueryBusy(); }, 60000));
    Settle();
    EXPECT_TRUE(allCached());
    EXPECT_EQ(wnd->tileWaits, 0);
    uitest::SaveWindowShot(wnd->GetHWND(), "home-page-pictures-cached");
}

TEST_F(MainWndBanners, TheServiceAdvertShowsTheFirstSlideInTheLabelViewOnly) {
    const std::wstring ad = Picture("ad.png");
    const size_t before = Count("/Box/Game/getGamesCategory");
    SlideInfo first;
    first.image_path = ad;
    first.url = L"https://localhost/service";
    SlideInfo second;
    second.image_path = Picture("other.png");
    second.url = L"https://localhost/other";
    wnd->OnSlideImagesCached(Slides({first, second}, 7), 0);
    EXPECT_NE(Find(L"mysvr_ads_btn")->GetBkImage().find(ad), std::wstring::npos);
    EXPECT_EQ(Find(L"mysvr_ads_btn")->GetUserData(), L"https://localhost/service");
    EXPECT_EQ(Find(L"mysvr_btn")->GetUserData(), L"https://localhost/service");
    EXPECT_TRUE(Sent("/Box/Game/getGamesCategory", before)) << "the categories follow the advert";

    struct View {
        std::function<void()> show;
        bool advert;
    } views[] = {
        {[&] { wnd->ShowHomeView(0); }, true},
        {[&] { wnd->ShowHomeView(1); }, false},
        {[&] { wnd->ShowHomePage(0, true); }, true},
        {[&] { wnd->ShowHomePage(0, false); }, false},
    };
    for (const View& v : views) {
        v.show();
        EXPECT_EQ(Shown(L"mysvr_ads_btn"), v.advert);
    }
    wnd->m_pm.UpdateLayout();
    wnd->ShowHomePage(0, true);
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "main-window-service-advert");

    // A first picture that could not be cached: the links still come, the
    // advert stays off.
    g_Data.SetHasServiceAds(false);
    first.image_path = L"";
    first.url = L"https://localhost/service2";
    wnd->OnSlideImagesCached(Slides({first}), 0);
    EXPECT_EQ(Find(L"mysvr_btn")->GetUserData(), L"https://localhost/service2");
    wnd->ShowHomeView(0);
    EXPECT_FALSE(Shown(L"mysvr_ads_btn"));
    Settle();

    // No slides at all: no advert, and the categories still come.
    g_Data.SetHasServiceAds(true);
    const size_t again = Count("/Box/Game/getGamesCategory");
    wnd->OnSlidesLoaded(Heap(SlideList{}), 0);
    wnd->ShowHomeView(0);
    EXPECT_FALSE(Shown(L"mysvr_ads_btn"));
    EXPECT_TRUE(Sent("/Box/Game/getGamesCategory", again));
    wnd->modalPumpMs = 0;
    Settle();
}

TEST_F(MainWndBanners, TheGamePageBannerTurnsEveryTickButHoldsUnderThePointerOfTheActiveWindow) {
    OpenServicePage(L"3");
    CategoryDetails details;
    details.category_id = L"3";
    for (const char* name : {"a", "b", "c"}) {
        SlideImage slide;
        slide.image_path = Picture(std::string("slide-") + name + ".png");
        slide.target_url = std::string("https://localhost/slide/") + name;
        details.slide_images.push_back(slide);
    }
    wnd->OnCategoryDetailsImagesCached(Heap(details), 0);
    CControlUI* banner = Find(L"game_ads_btn");
    EXPECT_TRUE(wnd->m_pm.HasTimer(banner, 4200));
    // The ticks below are the test's own: the timer stays but is slowed to
    // an hour, so that none of its five-second ticks comes between them on
    // a loaded machine.
    wnd->m_pm.SetTimer(banner, 4200, 3600 * 1000);
    PointerAt(1500, 950);  // away from the window

    // 0, 1, 2, 0: one slide a tick, its link with it, from the first again.
    for (int i : {0, 1, 2, 0}) {
        Tick();
        EXPECT_NE(Banner().find(details.slide_images[static_cast<size_t>(i)].image_path), std::wstring::npos) << i;
        EXPECT_EQ(BannerLink(), Utf8ToWide(details.slide_images[static_cast<size_t>(i)].target_url)) << i;
    }
    // Another timer of the button turns nothing.
    Tick(4201);
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/a");

    // The pointer resting on the banner of the active window holds it.
    gdk_window_focus(gtk_widget_get_window(wnd->GetHWND()), GDK_CURRENT_TIME);
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(wnd->GetHWND())); }));
    PointerOnBanner();
    Tick();
    Tick();
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/a");
    PointerAt(1500, 950);
    Tick();
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/b");

    // In a window in the background it turns under the pointer too.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(other), 1300, 900);
    gtk_widget_show(other);
    ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(other); }));
    gdk_window_focus(gtk_widget_get_window(other), GDK_CURRENT_TIME);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !gtk_window_is_active(GTK_WINDOW(wnd->GetHWND())); }));
    PointerOnBanner();
    Tick();
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/c");
    gtk_widget_destroy(other);
    PointerAt(1500, 950);

    // Late slides of a page the user left never reach the banner.
    CategoryDetails late = details;
    late.category_id = L"4";
    for (SlideImage& slide : late.slide_images) slide.target_url = "https://localhost/late";
    wnd->OnCategoryDetailsImagesCached(Heap(late), 0);
    Tick();
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/a");

    // Opening a page stops the banner until its own slides are there; a
    // tick already on its way shows nothing of the old page's.
    wnd->OnOpenCategory(Heap(GameListQuery{0, Category(L"6"), L"", L"", L""}), 0);
    EXPECT_FALSE(wnd->m_pm.HasTimer(banner, 4200));
    const std::wstring opened = BannerLink();
    Tick();
    EXPECT_EQ(BannerLink(), opened);
    Settle();
}

// The banner's own clock: a slide stays five seconds.
TEST_F(MainWndBanners, TheGamePageBannerTurnsEveryFiveSeconds) {
    OpenServicePage(L"3");
    CategoryDetails details;
    details.category_id = L"3";
    for (const char* name : {"a", "b"}) {
        SlideImage slide;
        slide.image_path = Picture(std::string("slide-") + name + ".png");
        slide.target_url = std::string("https://localhost/slide/") + name;
        details.slide_images.push_back(slide);
    }
    PointerAt(1500, 950);  // away from the window
    const std::wstring before = BannerLink();
    const gint64 start = g_get_monotonic_time();
    wnd->OnCategoryDetailsImagesCached(Heap(details), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return BannerLink() != before; }, 60000));
    const gint64 elapsedMs = (g_get_monotonic_time() - start) / 1000;
    EXPECT_GE(elapsedMs, 4900);
    EXPECT_EQ(BannerLink(), L"https://localhost/slide/a");
}

TEST_F(MainWndBanners, TheUsersGamesShowTheirIconsAndAGameAlreadyThereIsNotSentAgain) {
    SignIn();
    wnd->OnOwnerGamesLoaded(
        Text(cataloguetest::Parse(R"([{"category_id":"6","name":"铁甲前线","server":"国服"},
                                      {"category_id":"8","name":"极速飞车","server":"电信区"}])")),
        0);
    // The icons, one by one as the picture worker posts them.
    const std::wstring icons[] = {Picture("icon6.png"), Picture("icon8.png")};
    auto list = wnd->ownerGamePages.back().items;
    for (int i = 0; i < 2; ++i) {
        wnd->OnOwnerGameImagesCached(Pictures<CategoryInfo>(list, icons[i]), i);
        const std::wstring fore = L"file='" + icons[i] + L"' dest='10,5,40,35'";
        auto* narrow = dynamic_cast<CButtonUI*>(List(L"mygamelist")->GetItemAt(i));
        auto* wide = dynamic_cast<COptionUI*>(List(L"mygamelist_expand")->GetItemAt(i));
        ASSERT_TRUE(narrow && wide);
        EXPECT_EQ(narrow->GetForeImage(), fore);
        EXPECT_EQ(wide->GetForeImage(), fore);
        EXPECT_EQ(wide->GetHotImage(), L"img/ellipseh.png");
        EXPECT_EQ(wide->GetSelectedImage(), L"img/ellipseh.png");
    }
    EXPECT_FALSE(IsTrackerBusy(wnd->ownerGamePages));
    Find(L"expand_nav_layout")->SetVisible(true);
    wnd->m_pm.UpdateLayout();
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "main-window-my-games");
    Find(L"expand_nav_layout")->SetVisible(false);

    // Adding: a game of the sidebar sends nothing, by "+" or in add mode;
    // another is sent once however often it is clicked; each page opens.
    LoadHomeCategories();
    struct Add {
        const char* what;
        std::function<void()> click;
        std::wstring page;
        size_t sent;
    } adds[] = {
        {"the tile's + of a game already there", [&] { Send(Tile(L"6", L"add_game_category_btn")); }, L"6", 0},
        {"add mode, then the tile of a game already there",
         [&] {
             Send(L"add_my_game");
             Send(Tile(L"8", L"game_category_btn"));
         },
         L"8", 0},
        {"the tile's + of a new game, twice",
         [&] {
             Send(Tile(L"9", L"add_game_category_btn"));
             Send(Tile(L"9", L"add_game_category_btn"));
         },
         L"9", 1},
    };
    for (const Add& a : adds) {
        SCOPED_TRACE(a.what);
        const size_t before = Count("/Box/Game/addOwnerGamesCategory");
        a.click();
        ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->OpenCategory() && wnd->OpenCategory()->category_id == a.page; }));
        Settle();
        EXPECT_EQ(Count("/Box/Game/addOwnerGamesCategory") - before, a.sent);
    }
    // The new game heads both sidebars.
    ASSERT_TRUE(uitest::PumpUntil([&] { return List(L"mygamelist_expand")->GetCount() == 4; }, 60000));
    EXPECT_EQ(reinterpret_cast<const CategoryInfo*>(List(L"mygamelist_expand")->GetItemAt(0)->GetTag())->category_id,
              L"9");
}
