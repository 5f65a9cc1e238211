#pragma once
// The main window's routes under test: the real window, shown, on the game
// page of a stand-in category (its games, add-ons and labels as the service
// sends them), with the folder, payment and folder-view windows answered by
// the test, and what the routes hand on observed where a user or the service
// would see it: the requests the stand-in records, the controls, the windows
// that open, and the private desktop's browser and file manager.
#include <functional>
#include <map>
#include <string>

#include "DesktopTestSupport.h"
#include "ui/GamesTestSupport.h"

namespace routestest {

class RouteWnd : public gamestest::GameWnd {
public:
    using CMainWnd::OnKeyDown;

protected:
    int RunPluginPathWindow(const PluginInfo& plugin, std::wstring&, std::wstring&, std::wstring&) override {
        calls.push_back(L"plugin folders " + plugin.plugins_id);
        return 0;
    }
    int RunAcceleratorPathWindow(const AcceleratorInfo& item, std::wstring&, std::wstring&) override {
        calls.push_back(L"accelerator folders " + item.software_id);
        return 0;
    }
};

class RoutesTest : public cataloguetest::CatalogueTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        wnd.reset();  // the next window takes over the program-wide pointer
        auto owned = std::make_unique<RouteWnd>();
        route = owned.get();
        wnd = std::move(owned);
        // "config.ini" is found once per process: each test starts it afresh.
        const std::string ini = platform::FileName(g_Data.GetConfigIniPath());
        std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
        std::filesystem::remove(ini);
        g_Data.SetHasServiceAds(false);
        g_Data.SetServiceUrl(L"");
        g_Data.SetBbsUrl(L"");
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        wnd->MoveWindow(0, 0);
        wnd->ShowWindow(true);
        ASSERT_TRUE(uitest::PumpUntil([&] { return gtk_widget_get_mapped(wnd->GetHWND()); }));
        uitest::PrivateDesktop::Forget();
    }

    // The game page of a stand-in category, with what the service answers
    // for it (games, their labels, add-ons and theirs) in place.
    void OpenServicePage(const std::wstring& id) {
        OpenPage(id);
        ASSERT_TRUE(uitest::PumpUntil([&] { return !IsTrackerBusy(wnd->pluginPages); }, 60000));
        Settle();
        wnd->m_pm.UpdateLayout();
    }

    // The home page's tiles and label view as the service lists them.
    void LoadHomeCategories() {
        wnd->modalPumpMs = 0;
        wnd->threads.StartThread(&ThreadGetGamesCategory<CMainWnd>, 0);
        ASSERT_TRUE(uitest::PumpUntil(
            [&] { return List(L"all_game_tilelayout")->GetCount() > 0 && !wnd->IsTileQueryBusy(); }, 60000));
        Settle();
    }
    // A child of the tile of a category ("game_category_btn", "add_game_category_btn").
    CControlUI* Tile(const std::wstring& categoryId, const wchar_t* child) {
        auto* tiles = List(L"all_game_tilelayout");
        for (int i = 0; i < tiles->GetCount(); ++i) {
            auto* tile = dynamic_cast<CContainerUI*>(tiles->GetItemAt(i));
            const auto* record = tile ? reinterpret_cast<const CategoryInfo*>(tile->GetTag()) : nullptr;
            if (record && record->category_id == categoryId) return tile->FindSubControl(child);
        }
        return nullptr;
    }

    CControlUI* Find(const wchar_t* name) { return wnd->m_pm.FindControl(name); }
    // A click, a selection, ... as the kit delivers it.
    void Send(CControlUI* sender, const wchar_t* type = L"click", intptr_t wParam = 0) {
        ASSERT_NE(sender, nullptr);
        wnd->m_pm.SendNotify(sender, type, wParam, 0);
    }
    void Send(const wchar_t* name, const wchar_t* type = L"click", intptr_t wParam = 0) { Send(Find(name), type, wParam); }
    // The child of the row whose user data is id.
    CControlUI* InRow(const wchar_t* list, const std::wstring& id, const wchar_t* child) {
        auto* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(List(list), id));
        return row ? row->FindSubControl(child) : nullptr;
    }
    int Page(const wchar_t* tab) { return wnd->FindAs<CTabLayoutUI>(tab)->GetCurSel(); }

    // Requests of a kind so far; the fields of one.
    static size_t Count(const std::string& path) { return standin().RequestsTo(path).size(); }
    static std::map<std::string, std::string> Fields(const Json::Value& request) {
        std::map<std::string, std::string> f;
        for (const auto& field : request["fields"]) f[field[0].asString()] = field[1].asString();
        return f;
    }
    // Until a request to path beyond the first `before` carries the fields.
    static bool Sent(const std::string& path, size_t before, const std::map<std::string, std::string>& fields = {}) {
        return uitest::PumpUntil(
            [&] {
                const Json::Value all = standin().RequestsTo(path);
                for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(before); i < all.size(); ++i) {
                    auto f = Fields(all[i]);
                    bool match = true;
                    for (const auto& [k, v] : fields) match = match && f[k] == v;
                    if (match) return true;
                }
                return false;
            },
            10000);
    }
    // What the browser was given since the last look ("" when nothing came).
    static std::string Browsed(int waitMs = 5000) {
        uitest::PumpUntil([] { return !uitest::PrivateDesktop::Browsed().empty(); }, waitMs);
        std::string got = uitest::PrivateDesktop::Browsed();
        uitest::PrivateDesktop::Forget();
        return got;
    }

    RouteWnd* route = nullptr;
};

// A window a route opens, handled when it shows: polled on the main loop
// (the route's modal loop runs it) for as long as this object lives, so the
// route can go on once act closed the window.
class WhenShown {
public:
    WhenShown(std::function<GtkWidget*()> find, std::function<void(GtkWidget*)> act)
        : m_alive(std::make_shared<bool>(true)) {
        Poll(m_alive, std::move(find), std::move(act));
    }
    ~WhenShown() { *m_alive = false; }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

private:
    static void Poll(std::shared_ptr<bool> alive, std::function<GtkWidget*()> find,
                     std::function<void(GtkWidget*)> act) {
        if (!*alive) return;
        if (GtkWidget* w = find()) return act(w);
        uitest::Later(20, [alive, find, act] { Poll(alive, find, act); });
    }
    std::shared_ptr<bool> m_alive;
};

} // namespace routestest
