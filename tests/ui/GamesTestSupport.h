#pragma once
// The main window's game rows under test: the real window on a game page,
// its payment, folder and folder-view windows answered by the test, a
// desktop and a "config.ini" of the test's own, and the page's own game
// list kept from replacing the test's.
#include <glib.h>

#include <cstdio>
#include <filesystem>

#include "platform/IniFile.h"
#include "ui/CatalogueTestSupport.h"
#include "ui/ListRows.h"

namespace gamestest {

class GameWnd : public mainwndtest::TestMainWnd {
public:
    int payResult = 0;
    int payBought = 0;
    int pathResult = 1;
    int viewResult = 0;
    // The folders the folder window hands back (as the user chose them).
    std::wstring chosenDownload, chosenInstall;
    // The windows opened, in order: "pay <id>", "folders <id>", "view ...".
    std::vector<std::wstring> calls;

protected:
    // The page's own list, link and detail requests are not what these
    // tests look at: their failure boxes are not recorded.
    unsigned ShowBox(const std::wstring& title, const std::wstring& text, int type, const std::wstring& ok,
                     const std::wstring& cancel) override {
        if (title.find(L"获取失败") != std::wstring::npos) return 0;
        return TestMainWnd::ShowBox(title, text, type, ok, cancel);
    }
    int RunPayWindow(const std::wstring&, const std::wstring& id, int& payTimes) override {
        calls.push_back(L"pay " + id);
        payTimes = payBought;
        return payResult;
    }
    int RunGamePathWindow(const GameInfo& game, std::wstring& download, std::wstring& install) override {
        calls.push_back(L"folders " + game.game_id);
        download = chosenDownload;
        install = chosenInstall;
        return pathResult;
    }
    int RunViewPathWindow(const std::wstring& download, const std::wstring& install, bool) override {
        calls.push_back(L"view " + download + L" " + install);
        return viewResult;
    }
};

class GamesTest : public cataloguetest::CatalogueTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        wnd.reset();  // the next window takes over the program-wide pointer
        auto owned = std::make_unique<GameWnd>();
        games = owned.get();
        wnd = std::move(owned);
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        wnd->MoveWindow(0, 0);
        testsupport::WriteFile(tmp / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (tmp / "Desktop") + "\"\n");
        g_reload_user_special_dirs_cache();
        // "config.ini" is found once per process, maybe in an earlier test's
        // folder, gone with it: each test starts it afresh.
        std::filesystem::create_directories(std::filesystem::path(ConfigPath()).parent_path());
        std::remove(ConfigPath().c_str());
        Json::Value fault;
        fault["count"] = -1;
        fault["status"] = 500;
        standin().InjectFault("/Box/Game/getGamesList", "status", fault);
        g_Data.SetIsOverseas("0");
    }
    void TearDown() override {
        CatalogueTest::TearDown();
        configHome.reset();
        g_reload_user_special_dirs_cache();
    }

    static std::string ConfigPath() { return platform::FileName(g_Data.GetConfigIniPath()); }
    static std::string Config() {
        return g_file_test(ConfigPath().c_str(), G_FILE_TEST_EXISTS) ? testsupport::ReadFile(ConfigPath()) : "";
    }
    static std::wstring ConfigValue(const std::wstring& section, const std::wstring& key) {
        return platform::IniFile(ConfigPath()).GetString(section, key);
    }
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
    static std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

    // The page of the category with the games of the list.
    void LoadGames(const Json::Value& list, const CategoryInfo& category) {
        using cataloguetest::Heap;
        wnd->OnOpenCategory(Heap(GameListQuery{0, category, L"", L"", L""}), 0);
        wnd->OnGameListLoaded(Heap(GameListQuery{0, category, L"", L"", L""}), cataloguetest::GameAnswer(list));
        wnd->m_pm.UpdateLayout();
    }
    CContainerUI* GameRow(const wchar_t* id) {
        return dynamic_cast<CContainerUI*>(rows::FindByUserData(List(L"game_list"), id));
    }
    static std::wstring ChildText(CContainerUI* row, int child) { return row->GetItemAt(child)->GetText(); }
    static bool Shown(CContainerUI* row, int child) { return row->GetItemAt(child)->IsOwnVisible(); }
    // A click as the kit delivers it.
    void Click(CControlUI* sender) {
        TNotifyUI msg{};
        msg.sType = L"click";
        msg.pSender = sender;
        wnd->Notify(msg);
    }
    void SignIn(const std::string& token = "token") {
        g_Data.SetUserId("20001");
        g_Data.SetToken(token);
    }

    GameWnd* games = nullptr;
};

} // namespace gamestest
